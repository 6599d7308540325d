// Job objects that end their processes, ending a job's processes and knowing when they
// have ended.
#pragma once

#include <windows.h>

#include <chrono>

#include "platform/io_error.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::platform {

// A new job that ends every process in it when its last handle closes, as it does when
// the process holding it ends in any way (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE). Its
// processes may start children outside it (JOB_OBJECT_LIMIT_BREAKAWAY_OK).
[[nodiscard]] IoResult<unique_job> make_kill_on_close_job();

// Lets the processes in a job made by make_kill_on_close_job outlive its handles: once its
// handles close, the job stays as long as a process runs in it, and ends none of them.
[[nodiscard]] IoResult<void> stop_killing_on_close(HANDLE job);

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
