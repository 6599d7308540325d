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
  // A process bound for a job waits, suspended, until it is in it: what it started
  // before would escape the job.
  if (start.start_suspended || start.job != nullptr) flags |= CREATE_SUSPENDED;
  if (start.environment) flags |= CREATE_UNICODE_ENVIRONMENT;
  return flags;
}

// One CreateProcessW with `extra_flags` added to what `start` asks for.
IoResult<StartedProcess> create_process(const ProcessStart& start, DWORD extra_flags) {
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

  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  // Declared before the list that lives in it, so that it is freed after the list is deleted.
  std::vector<std::uint8_t> storage(size);
  const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return unexpected(IoError::last());
  const unique_attribute_list attributes(list);
  if (!UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                 inherited.data(), inherited.size() * sizeof(HANDLE), nullptr,
                                 nullptr)) {
    return unexpected(IoError::last());
  }
  startup.lpAttributeList = attributes.get();

  std::wstring command_line = start.command_line;  // CreateProcessW may write into it
  std::wstring environment = start.environment.value_or(std::wstring());
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(start.program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      creation_flags_of(start) | extra_flags,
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
IoResult<StartedProcess> create_breaking_away(const ProcessStart& start) {
  BOOL in_job = FALSE;
  if (!IsProcessInJob(GetCurrentProcess(), nullptr, &in_job) || !in_job) {
    KORVEX_TRY_ASSIGN(auto started, create_process(start, 0));
    started.parent_job = ParentJob::none;
    return started;
  }
  // A null handle asks about the job of this process, the innermost one when nested.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits, sizeof limits,
                                nullptr) &&
      (limits.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK) != 0) {
    KORVEX_TRY_ASSIGN(auto started, create_process(start, 0));
    started.parent_job = ParentJob::left;
    return started;
  }
  auto started = create_process(start, CREATE_BREAKAWAY_FROM_JOB);
  if (started) {
    started->parent_job = ParentJob::left;
    return started;
  }
  if (started.error() != IoError::os(ERROR_ACCESS_DENIED)) return started;
  // Breakaway refused: the child is started in the job, and runs and ends with it.
  KORVEX_TRY_ASSIGN(auto inside, create_process(start, 0));
  inside.parent_job = ParentJob::stayed_in;
  return inside;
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
  KORVEX_TRY_ASSIGN(auto started, [&] {
    switch (start.breakaway) {
      case Breakaway::none: return create_process(start, 0);
      case Breakaway::where_allowed: return create_breaking_away(start);
      case Breakaway::required: return create_process(start, CREATE_BREAKAWAY_FROM_JOB);
    }
    return create_process(start, 0);
  }());
  if (start.job == nullptr) return started;

  started.in_given_job = AssignProcessToJobObject(start.job, started.process.get()) != FALSE;
  if (start.start_suspended) return started;
  if (auto resumed = started.resume(); !resumed) {
    // It has run nothing: end it rather than leave it suspended for good.
    started.terminate(1);
    return unexpected(resumed.error());
  }
  return started;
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
