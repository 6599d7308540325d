#include "install/rename_with_retries.hpp"

#include <windows.h>

#include "platform/clock.hpp"

namespace korvex {
namespace {

bool is_held_by_another_process(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION;
}

}  // namespace

platform::IoResult<void> rename_with_retries(const std::wstring& from, const std::wstring& to,
                                             const RetryLimits& limits) {
  if (platform::has_embedded_nul(from) || platform::has_embedded_nul(to)) {
    return unexpected(platform::IoError::os(ERROR_INVALID_NAME));
  }
  const auto start = platform::MonotonicClock::now();
  for (;;) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
    const DWORD error = GetLastError();
    if (!is_held_by_another_process(error) ||
        platform::MonotonicClock::now() - start >= limits.window) {
      return unexpected(platform::IoError::os(error));
    }
    platform::pause_for(limits.pause);
  }
}

}  // namespace korvex
