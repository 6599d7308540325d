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

// Holds `process`, created suspended, in a new job of make_kill_on_close_job: should this
// process end before it lets the other go, the system ends that one with it, so that no
// process that never ran is left behind. Where the process cannot be placed in a job (one
// of the jobs that it runs in allows no other), the error says so.
[[nodiscard]] IoResult<unique_job> hold_with_this_process(HANDLE process);

// Lets the processes held in `job` outlive its handles: once they close, the job stays as
// long as a process runs in it and ends none of them, and the children they start are not
// in it (JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK), so that the job keeps nothing but them.
[[nodiscard]] IoResult<void> let_go(HANDLE job);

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
