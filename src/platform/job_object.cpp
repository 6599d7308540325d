#include "platform/job_object.hpp"

#include "platform/clock.hpp"

namespace korvex::platform {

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
