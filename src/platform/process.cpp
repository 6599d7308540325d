#include "platform/process.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/files.hpp"

namespace korvex::platform {

IoResult<StartedProcess> start_process(const ProcessStart& start) {
  if (has_embedded_nul(start.program) ||
      (start.working_folder && has_embedded_nul(*start.working_folder))) {
    return unexpected(IoError::os(ERROR_INVALID_NAME));
  }
  unique_file null_device;
  if (!start.standard_input || !start.standard_output || !start.standard_error) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    null_device.reset(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                  0, nullptr));
    if (!null_device) return unexpected(IoError::last());
  }
  const auto or_null_device = [&](HANDLE given) { return given ? given : null_device.get(); };
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = or_null_device(start.standard_input);
  startup.StartupInfo.hStdOutput = or_null_device(start.standard_output);
  startup.StartupInfo.hStdError = or_null_device(start.standard_error);

  // The three standard handles, each once: the list that the child inherits.
  std::vector<HANDLE> inherited;
  for (const HANDLE handle : {startup.StartupInfo.hStdInput, startup.StartupInfo.hStdOutput,
                              startup.StartupInfo.hStdError}) {
    if (std::find(inherited.begin(), inherited.end(), handle) == inherited.end()) {
      inherited.push_back(handle);
    }
  }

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
                      start.creation_flags | EXTENDED_STARTUPINFO_PRESENT |
                          (start.environment ? CREATE_UNICODE_ENVIRONMENT : 0),
                      start.environment ? environment.data() : nullptr,
                      start.working_folder ? start.working_folder->c_str() : nullptr,
                      &startup.StartupInfo, &info)) {
    return unexpected(IoError::last());
  }
  return StartedProcess{unique_process(info.hProcess), unique_thread(info.hThread)};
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
