#include "install/stage_beside_target.hpp"

#include <array>
#include <cstdint>

#include "install/install_names.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "verify/check_staged_executable.hpp"

namespace korvex {
namespace {

constexpr std::size_t kCopyBlock = 8192;

// Streams every byte of `from` into `to` and flushes it, so that the copy that the check
// reads back is the one on disk.
platform::IoResult<void> copy_and_flush(HANDLE from, HANDLE to) {
  std::array<std::uint8_t, kCopyBlock> block;
  for (;;) {
    KORVEX_TRY_ASSIGN(const std::size_t got, platform::read_some(from, block));
    if (got == 0) break;
    KORVEX_TRY(platform::write_all(to, std::span(block).first(got)));
  }
  return platform::flush(to);
}

}  // namespace

std::wstring staging_path_beside(const std::wstring& target) {
  const std::wstring name = std::wstring(kStagingPrefix) + platform::unique_name_stamp();
  return platform::join_path(platform::parent_folder(target).value_or(std::wstring()), name);
}

Result<std::wstring> stage_beside_target(const std::wstring& downloaded, const std::wstring& target,
                                         const Manifest& manifest) {
  std::wstring staging = staging_path_beside(target);
  KORVEX_TRY(stage_copy(downloaded, staging, manifest));
  return staging;
}

Status stage_copy(const std::wstring& downloaded, const std::wstring& staging,
                  const Manifest& manifest) {
  auto source = platform::open_file(downloaded, GENERIC_READ, platform::kShareAll, OPEN_EXISTING);
  if (!source) return fail(StatusCode::install_failed, source.error().text());

  // CREATE_NEW: a file of that name, whoever made it, is never overwritten or deleted.
  auto copy = platform::open_file(staging, GENERIC_WRITE, platform::kShareAll, CREATE_NEW);
  if (!copy) {
    return fail(StatusCode::install_failed,
                "Cannot stage the update next to Korvex.exe: " + copy.error().text());
  }

  const auto copied = copy_and_flush(source->get(), copy->get());
  // Closed here rather than at the return: the copy is next deleted or checked by its
  // path, and a file still open would only be marked for deletion.
  copy->reset();
  if (!copied) {
    (void)platform::delete_file(staging);
    return fail(StatusCode::install_failed,
                "Cannot finish staging the update: " + copied.error().text());
  }

  // The copy is checked as found on disk: the downloaded file may have changed since its
  // own check, and the copy could have been altered by another process.
  if (auto checked = check_staged_executable(staging, manifest); !checked) {
    (void)platform::delete_file(staging);
    return checked;
  }
  return {};
}

}  // namespace korvex
