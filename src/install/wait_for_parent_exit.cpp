#include "install/wait_for_parent_exit.hpp"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/error_text.hpp"
#include "platform/unique_handle.hpp"

namespace korvex {

Status wait_for_parent_exit(std::uint32_t process_id, std::chrono::milliseconds timeout) {
  // SYNCHRONIZE is all a wait needs, and the least that a process of another user or
  // integrity level is likely to grant.
  platform::unique_process process(OpenProcess(SYNCHRONIZE, FALSE, process_id));
  if (!process) {
    const DWORD error = GetLastError();
    // OpenProcess answers ERROR_INVALID_PARAMETER for an id that names no process: the
    // application has already gone.
    if (error == ERROR_INVALID_PARAMETER) return {};
    return fail(StatusCode::parent_wait_failed,
                "Cannot verify parent process exit: " + platform::windows_error_text(error));
  }
  // INFINITE is one more than the longest finite wait.
  const auto milliseconds =
      std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INFINITE - 1);
  const DWORD waited = WaitForSingleObject(process.get(), static_cast<DWORD>(milliseconds));

  switch (waited) {
    case WAIT_OBJECT_0: return {};
    case WAIT_TIMEOUT:
      return fail(StatusCode::parent_still_running,
                  "Korvex did not finish closing before the update timeout.");
    default:
      return fail(StatusCode::parent_wait_failed, "Could not wait for Korvex to finish closing.");
  }
}

}  // namespace korvex
