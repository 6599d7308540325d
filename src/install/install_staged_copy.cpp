#include "install/install_staged_copy.hpp"

#include <windows.h>

#include <cstdint>

#include "install/rename_with_retries.hpp"
#include "install/restore_previous_version.hpp"
#include "install/run_health_check.hpp"
#include "platform/files.hpp"

namespace korvex {
namespace {

// CopyFileExW reports progress per stream; stream 1 is the file's data, whose final
// transferred count is the size that was copied.
DWORD CALLBACK record_copied_size(LARGE_INTEGER /*total_size*/, LARGE_INTEGER transferred,
                                  LARGE_INTEGER /*stream_size*/,
                                  LARGE_INTEGER /*stream_transferred*/, DWORD stream_number,
                                  DWORD /*reason*/, HANDLE /*source*/, HANDLE /*destination*/,
                                  LPVOID copied_size) {
  if (stream_number == 1) {
    *static_cast<std::uint64_t*>(copied_size) = static_cast<std::uint64_t>(transferred.QuadPart);
  }
  return PROGRESS_CONTINUE;
}

// Neither the rollback copy nor the rename was made: the installed executable is untouched.
unexpected<UpdateError> could_not_replace(const std::string& why) {
  return fail(StatusCode::install_failed, "Could not replace Korvex.exe: " + why);
}

// A hard link, where the volume offers one, costs no copy and no flush.
Status make_rollback_copy(const std::wstring& target, const std::wstring& rollback) {
  if (platform::has_embedded_nul(target) || platform::has_embedded_nul(rollback)) {
    return could_not_replace(platform::IoError::os(ERROR_INVALID_NAME).text());
  }
  if (CreateHardLinkW(rollback.c_str(), target.c_str(), nullptr)) return {};
  return copy_rollback(target, rollback, platform::IoError::last());
}

// The rollback copy, then the rename; until the rename succeeds the installed executable
// is untouched.
Status replace_target(const std::wstring& target, const std::wstring& staging,
                      const std::wstring& rollback, const RetryLimits& retry) {
  KORVEX_TRY(make_rollback_copy(target, rollback));
  if (auto renamed = rename_with_retries(staging, target, retry); !renamed) {
    return could_not_replace(renamed.error().text());
  }
  return {};
}

}  // namespace

Status copy_rollback(const std::wstring& target, const std::wstring& rollback,
                     const platform::IoError& link_error) {
  std::uint64_t copied_size = 0;
  if (!CopyFileExW(target.c_str(), rollback.c_str(), record_copied_size, &copied_size, nullptr,
                   0)) {
    const platform::IoError copy_error = platform::IoError::last();
    return could_not_replace("Cannot create rollback copy (" + link_error.text() + "; " +
                             copy_error.text() + ")");
  }

  const auto installed = platform::metadata(target);
  if (!installed) return could_not_replace(installed.error().text());
  if (installed->size != copied_size) return could_not_replace("Rollback copy is incomplete.");

  // The rollback copy must survive a crash right after the rename that follows.
  auto copy = platform::open_file(rollback, GENERIC_WRITE, platform::kShareAll, OPEN_EXISTING);
  if (!copy) return could_not_replace(copy.error().text());
  if (auto flushed = platform::flush(copy->get()); !flushed) {
    return could_not_replace(flushed.error().text());
  }
  return {};
}

Status install_staged_copy(const std::wstring& target, const std::wstring& staging,
                           const std::wstring& rollback, const Manifest& manifest,
                           const InstallLimits& limits) {
  // Only the rollback copy of this update may stand at the rollback path; an item that
  // cannot be examined counts as absent and surfaces, if real, when the copy is made.
  if (platform::exists(rollback)) {
    if (auto removed = platform::delete_file(rollback); !removed) {
      return fail(StatusCode::backup_blocked,
                  "Cannot remove previous rollback copy: " + removed.error().text());
    }
  }

  if (auto replaced = replace_target(target, staging, rollback, limits.rename); !replaced) {
    (void)platform::delete_file(staging);
    return replaced;
  }

  auto healthy = run_health_check(target, manifest, limits.health_timeout, limits.health_poll,
                                  limits.self_test_job_end);
  if (!healthy) {
    return unexpected(
        restore_previous_version(healthy.error().message, rollback, target, limits.rename));
  }
  return {};
}

}  // namespace korvex
