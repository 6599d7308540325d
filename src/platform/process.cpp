#include "platform/process.hpp"

#include <vector>

#include "platform/files.hpp"

namespace korvex::platform {
namespace {

struct AttributeList {
  std::vector<std::uint8_t> storage;
  LPPROC_THREAD_ATTRIBUTE_LIST get() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  }
  bool initialized = false;
  ~AttributeList() {
    if (initialized) DeleteProcThreadAttributeList(get());
  }
};

}  // namespace

IoResult<StartedProcess> start_process(const ProcessStart& start) {
  if (has_embedded_nul(start.program) ||
      (start.working_folder && has_embedded_nul(*start.working_folder))) {
    return unexpected(IoError::os(ERROR_INVALID_NAME));
  }
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  unique_file null_device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                      OPEN_EXISTING, 0, nullptr));
  if (!null_device) return unexpected(IoError::last());

  AttributeList attributes;
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  attributes.storage.resize(size);
  if (!InitializeProcThreadAttributeList(attributes.get(), 1, 0, &size)) {
    return unexpected(IoError::last());
  }
  attributes.initialized = true;
  HANDLE inherited[] = {null_device.get()};
  if (!UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof inherited, nullptr, nullptr)) {
    return unexpected(IoError::last());
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_device.get();
  startup.StartupInfo.hStdOutput = null_device.get();
  startup.StartupInfo.hStdError = null_device.get();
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
  return StartedProcess{unique_process(info.hProcess), unique_handle(info.hThread)};
}

}  // namespace korvex::platform
