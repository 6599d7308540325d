#include "platform/job_object.hpp"

#include "platform/clock.hpp"

namespace korvex::platform {
namespace {

IoResult<void> set_limit_flags(HANDLE job, DWORD flags) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = flags;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return unexpected(IoError::last());
  }
  return {};
}

}  // namespace

IoResult<unique_job> make_kill_on_close_job() {
  unique_job job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return unexpected(IoError::last());
  KORVEX_TRY(set_limit_flags(job.get(),
                             JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK));
  return job;
}

IoResult<unique_job> hold_with_this_process(HANDLE process) {
  KORVEX_TRY_ASSIGN(auto job, make_kill_on_close_job());
  if (!AssignProcessToJobObject(job.get(), process)) return unexpected(IoError::last());
  return job;
}

IoResult<void> let_go(HANDLE job) {
  return set_limit_flags(job, JOB_OBJECT_LIMIT_BREAKAWAY_OK | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK);
}

IoResult<DWORD> active_processes(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                 sizeof accounting, nullptr)) {
    return unexpected(IoError::last());
  }
  return accounting.ActiveProcesses;
}

bool wait_until_empty(HANDLE job, std::chrono::milliseconds longest_wait,
                      std::chrono::milliseconds pause) {
  const auto started = MonotonicClock::now();
  for (;;) {
    const auto active = active_processes(job);
    if (!active) return false;
    if (*active == 0) return true;
    if (MonotonicClock::now() - started >= longest_wait) return false;
    pause_for(pause);
  }
}

IoResult<bool> end_job(HANDLE job, UINT exit_code, std::chrono::milliseconds longest_wait,
                       std::chrono::milliseconds pause) {
  if (!TerminateJobObject(job, exit_code)) return unexpected(IoError::last());
  return wait_until_empty(job, longest_wait, pause);
}

}  // namespace korvex::platform
