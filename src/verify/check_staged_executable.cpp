#include "verify/check_staged_executable.hpp"

#include <array>
#include <cstdint>

#include "platform/files.hpp"
#include "verify/sha256.hpp"

namespace korvex {
namespace {

constexpr std::size_t kReadSize = 8192;
constexpr std::array<std::uint8_t, 2> kExecutableStart = {'M', 'Z'};

// Read access; other processes may go on reading, writing and deleting the file.
platform::IoResult<platform::unique_file> open_for_reading(const std::wstring& path) {
  return platform::open_file(path, GENERIC_READ, platform::kShareAll, OPEN_EXISTING);
}

}  // namespace

platform::IoResult<std::string> read_sha256_hex(HANDLE file) {
  Sha256 hasher;
  std::array<std::uint8_t, kReadSize> buffer;
  for (;;) {
    KORVEX_TRY_ASSIGN(const std::size_t got, platform::read_some(file, buffer));
    if (got == 0) break;
    hasher.update(std::span(buffer).first(got));
  }
  return sha256_hex(hasher.finalize());
}

Status check_staged_executable(const std::wstring& path, const Manifest& manifest) {
  KORVEX_TRY_ASSIGN_WITH(platform::unique_file first, open_for_reading(path),
                         fail_with(StatusCode::artifact_unavailable));
  KORVEX_TRY_ASSIGN_WITH(const std::uint64_t size, platform::file_size(first.get()),
                         fail_with(StatusCode::artifact_unavailable));
  if (size != manifest.size) {
    return fail(StatusCode::artifact_mismatch, kSizeMismatchText);
  }
  std::array<std::uint8_t, 2> start{};
  KORVEX_TRY_WITH(platform::read_exact(first.get(), start),
                  fail_with(StatusCode::artifact_mismatch));
  if (start != kExecutableStart) {
    return fail(StatusCode::artifact_mismatch, kNotExecutableText);
  }

  // The digest reads through a second handle, opened by the path, from the file's first
  // byte: it covers the file that the path names at this open. The first handle is closed
  // only once the second one exists.
  KORVEX_TRY_ASSIGN_WITH(const platform::unique_file second, open_for_reading(path),
                         fail_with(StatusCode::artifact_unavailable));
  first.reset();

  KORVEX_TRY_ASSIGN_WITH(const std::string digest, read_sha256_hex(second.get()),
                         fail_with(StatusCode::artifact_unavailable));
  if (digest != manifest.sha256) {
    return fail(StatusCode::artifact_mismatch, kDigestMismatchText);
  }
  return {};
}

}  // namespace korvex
