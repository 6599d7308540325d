// The lock in the job folder through which the refreshes of several instances of the
// application take turns.
#pragma once

#include <chrono>

#include "contract/job_folder.hpp"
#include "errors/refusal.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::app {

// The lock file's name in the job folder; named, like the kit's other files there, so that
// it is never taken for one of the updater's.
inline constexpr std::wstring_view kRefreshLockName = L"korvex-kit-refresh.lock";

// Held while the handle is open. The lock is the file opened without sharing, not the
// file's existence: another instance's open handle is what makes it held, and a file that
// outlived its holder (a power cut, or a crash before the system deleted it) is simply
// opened and taken. Waits, asking every `poll`, while another instance holds it, for at
// most `wait`; then refuses with "cannot take the refresh lock {path}: {error}".
[[nodiscard]] RefusalOr<platform::unique_file> take_refresh_lock(const JobFolder& job_folder,
                                                                 std::chrono::milliseconds wait,
                                                                 std::chrono::milliseconds poll);

}  // namespace korvex::app
