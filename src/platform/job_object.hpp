// Ending a job object's processes and knowing when they have ended.
#pragma once

#include <windows.h>

#include <chrono>

#include "platform/io_error.hpp"

namespace korvex::platform {

// How many processes still run in `job` (JobObjectBasicAccountingInformation's
// ActiveProcesses).
[[nodiscard]] IoResult<DWORD> active_processes(HANDLE job);

// Waits until no process runs in `job`, asking every `pause`, for at most `longest_wait`
// on the monotonic clock. False when some still run then, or the job cannot be asked.
[[nodiscard]] bool wait_until_empty(HANDLE job, std::chrono::milliseconds longest_wait,
                                    std::chrono::milliseconds pause);

// TerminateJobObject with `exit_code`, then wait_until_empty: termination is asynchronous,
// and a process that is still ending may still hold its files. Fails only when the job
// cannot be ended; whether it emptied in time is the value.
[[nodiscard]] IoResult<bool> end_job(HANDLE job, UINT exit_code,
                                     std::chrono::milliseconds longest_wait,
                                     std::chrono::milliseconds pause);

}  // namespace korvex::platform
