#include "platform/process.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/files.hpp"

namespace korvex::platform {
namespace {

// ResumeThread's answer when it failed.
constexpr DWORD kResumeFailed = static_cast<DWORD>(-1);

DWORD creation_flags_of(const ProcessStart& start) {
  DWORD flags = EXTENDED_STARTUPINFO_PRESENT;
  if (start.start_hidden) flags |= CREATE_NO_WINDOW;
  if (start.detached_from_console) flags |= DETACHED_PROCESS;
  if (start.new_process_group) flags |= CREATE_NEW_PROCESS_GROUP;
  if (start.start_suspended) flags |= CREATE_SUSPENDED;
  if (start.environment) flags |= CREATE_UNICODE_ENVIRONMENT;
  return flags;
}

// What one CreateProcessW adds to what the caller asked for: creation flags, and a job
// that the process is created in (PROC_THREAD_ATTRIBUTE_JOB_LIST).
struct Attempt {
  DWORD flags = 0;
  HANDLE job = nullptr;
};

IoResult<StartedProcess> create_process(const ProcessStart& start, Attempt attempt) {
  unique_file null_device;
  if (!start.standard_input || !start.standard_output || !start.standard_error) {
    KORVEX_TRY_ASSIGN(null_device, open_file(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0,
                                             Inheritance::inheritable));
  }
  const auto or_null_device = [&](HANDLE given) { return given ? given : null_device.get(); };
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = or_null_device(start.standard_input);
  startup.StartupInfo.hStdOutput = or_null_device(start.standard_output);
  startup.StartupInfo.hStdError = or_null_device(start.standard_error);

  // Every handle to inherit, each once: the list may name no handle twice.
  std::vector<HANDLE> inherited;
  const auto inherit = [&](HANDLE handle) {
    if (std::find(inherited.begin(), inherited.end(), handle) == inherited.end()) {
      inherited.push_back(handle);
    }
  };
  inherit(startup.StartupInfo.hStdInput);
  inherit(startup.StartupInfo.hStdOutput);
  inherit(startup.StartupInfo.hStdError);
  for (const HANDLE handle : start.handles_to_inherit) inherit(handle);

  const DWORD count = attempt.job != nullptr ? 2 : 1;
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, count, 0, &size);
  // Declared before the list that lives in it, so that it is freed after the list is deleted.
  std::vector<std::uint8_t> storage(size);
  const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(list, count, 0, &size)) {
    return unexpected(IoError::last());
  }
  const unique_attribute_list attributes(list);
  if (!UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                 inherited.data(), inherited.size() * sizeof(HANDLE), nullptr,
                                 nullptr)) {
    return unexpected(IoError::last());
  }
  // The list of jobs is read when the process is created; it names one.
  HANDLE jobs[] = {attempt.job};
  if (attempt.job != nullptr &&
      !UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, jobs,
                                 sizeof jobs, nullptr, nullptr)) {
    return unexpected(IoError::last());
  }
  startup.lpAttributeList = attributes.get();

  std::wstring command_line = start.command_line;  // CreateProcessW may write into it
  std::wstring environment = start.environment.value_or(std::wstring());
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(start.program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      creation_flags_of(start) | attempt.flags,
                      start.environment ? environment.data() : nullptr,
                      start.working_folder ? start.working_folder->c_str() : nullptr,
                      &startup.StartupInfo, &info)) {
    return unexpected(IoError::last());
  }
  return StartedProcess{unique_process(info.hProcess), unique_thread(info.hThread)};
}

// Where a child of this process lands, asked to leave its job. A job whose limits let
// children leave silently needs no flag. Any other job is asked to let the child break
// away, and the start itself says whether it may: Windows refuses it with
// ERROR_ACCESS_DENIED when this job or one above it allows no breakaway. The limits alone
// do not decide that, since a job above may refuse what this one allows, and Wine 8
// reports no limit flags at all for any job.
IoResult<StartedProcess> create_breaking_away(const ProcessStart& start, Attempt attempt) {
  BOOL in_job = FALSE;
  if (!IsProcessInJob(GetCurrentProcess(), nullptr, &in_job) || !in_job) {
    KORVEX_TRY_ASSIGN(auto started, create_process(start, attempt));
    started.parent_job = ParentJob::none;
    return started;
  }
  // A null handle asks about the job of this process, the innermost one when nested.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits, sizeof limits,
                                nullptr) &&
      (limits.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK) != 0) {
    KORVEX_TRY_ASSIGN(auto started, create_process(start, attempt));
    started.parent_job = ParentJob::left;
    return started;
  }
  auto started = create_process(
      start, {.flags = attempt.flags | CREATE_BREAKAWAY_FROM_JOB, .job = attempt.job});
  if (started) {
    started->parent_job = ParentJob::left;
    return started;
  }
  if (started.error() != IoError::os(ERROR_ACCESS_DENIED)) return started;
  // Breakaway refused: the child is started in the job, and runs and ends with it.
  KORVEX_TRY_ASSIGN(auto inside, create_process(start, attempt));
  inside.parent_job = ParentJob::stayed_in;
  return inside;
}

IoResult<StartedProcess> create_as_asked(const ProcessStart& start, Attempt attempt) {
  switch (start.breakaway) {
    case Breakaway::none: return create_process(start, attempt);
    case Breakaway::where_allowed: return create_breaking_away(start, attempt);
    case Breakaway::required:
      return create_process(
          start, {.flags = attempt.flags | CREATE_BREAKAWAY_FROM_JOB, .job = attempt.job});
  }
  return create_process(start, attempt);
}

// The process in `start.job` from its first instruction on. Where the system offers it
// (Windows 10 and later), the process is created in the job, so that there is no moment
// in which it exists outside it: an updater ended in that moment would leave a suspended
// process holding the new executable. Elsewhere, and where the job cannot take the process
// at its creation, it is created suspended, assigned to the job and only then resumed.
IoResult<StartedProcess> create_in_job(const ProcessStart& start) {
  if (!start.assign_job_after_creation) {
    if (auto created = create_as_asked(start, {.flags = 0, .job = start.job})) {
      created->job_placement = JobPlacement::at_creation;
      return created;
    }
  }
  // Suspended until it is in the job: what it started before would escape the job.
  KORVEX_TRY_ASSIGN(auto started, create_as_asked(start, {.flags = CREATE_SUSPENDED}));
  if (AssignProcessToJobObject(start.job, started.process.get())) {
    started.job_placement = JobPlacement::after_creation;
  }
  if (start.start_suspended) return started;
  if (auto resumed = started.resume(); !resumed) {
    // It has run nothing: end it rather than leave it suspended for good.
    started.terminate(1);
    return unexpected(resumed.error());
  }
  return started;
}

}  // namespace

IoResult<void> StartedProcess::resume() const {
  if (ResumeThread(thread.get()) == kResumeFailed) return unexpected(IoError::last());
  return {};
}

void StartedProcess::terminate(UINT exit_code) const {
  // A process that has ended already cannot be ended again, and waiting for it would
  // return at once; one that cannot be ended is not waited for.
  if (TerminateProcess(process.get(), exit_code)) WaitForSingleObject(process.get(), INFINITE);
}

IoResult<StartedProcess> start_process(const ProcessStart& start) {
  if (has_embedded_nul(start.program) ||
      (start.working_folder && has_embedded_nul(*start.working_folder))) {
    return unexpected(IoError::os(ERROR_INVALID_NAME));
  }
  if (start.job != nullptr) return create_in_job(start);
  return create_as_asked(start, {});
}

IoResult<std::uint64_t> process_creation_time(HANDLE process) {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) {
    return unexpected(IoError::last());
  }
  return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

}  // namespace korvex::platform
