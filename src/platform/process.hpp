// Starting a process whose standard input, output and error are the null device.
#pragma once

#include <optional>
#include <string>

#include "platform/io_error.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::platform {

struct StartedProcess {
  unique_process process;
  unique_handle thread;
};

struct ProcessStart {
  std::wstring program;
  std::wstring command_line;
  std::optional<std::wstring> working_folder;  // none: the updater's own
  // A CREATE_UNICODE_ENVIRONMENT block ("name=value\0...\0\0"); none: inherited.
  std::optional<std::wstring> environment;
  DWORD creation_flags = 0;
};

// Only the null device's handle is inherited: nothing else the updater holds open,
// such as a pipe on its standard error, reaches the child.
[[nodiscard]] IoResult<StartedProcess> start_process(const ProcessStart& start);

}  // namespace korvex::platform
