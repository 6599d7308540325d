// The rename of the replacement and of the restore: MoveFileExW with replacement, tried
// again while the file at the destination is still held by another process.
#pragma once

#include <string>

#include "install/install_limits.hpp"
#include "platform/files.hpp"

namespace korvex {

// MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING) alone, without the POSIX rename that
// platform::rename_replace falls back to after ERROR_ACCESS_DENIED. For a destination that
// another process holds, that fallback either fails with an error of its own, which would
// hide the 5 that is retried here, or succeeds by replacing a file that is still open
// elsewhere, which is what the retries are meant to wait out.
//
// Errors 5, 32 and 33 (access denied, sharing and lock violation) are what a destination
// that another process still holds gives; they are retried every `limits.pause` while less
// than `limits.window` has passed since just before the first try. Any other error, or
// one of those after the window, is returned.
[[nodiscard]] platform::IoResult<void> rename_with_retries(const std::wstring& from,
                                                           const std::wstring& to,
                                                           const RetryLimits& limits);

}  // namespace korvex
