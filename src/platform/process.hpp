// Starting a process with chosen standard handles (by default the null device), and no
// other handle inherited.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/io_error.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::platform {

struct StartedProcess {
  unique_process process;
  unique_thread thread;
};

struct ProcessStart {
  std::wstring program;
  std::wstring command_line;
  std::optional<std::wstring> working_folder;  // none: the updater's own
  // A CREATE_UNICODE_ENVIRONMENT block ("name=value\0...\0\0"); none: inherited.
  std::optional<std::wstring> environment;
  DWORD creation_flags = 0;
  // The child's standard input, output and error; null: the null device. A handle given
  // here must be inheritable, and stays the caller's.
  HANDLE standard_input = nullptr;
  HANDLE standard_output = nullptr;
  HANDLE standard_error = nullptr;
};

// Only the child's standard handles are inherited: nothing else the caller holds open,
// such as a pipe on its own standard error, reaches the child.
[[nodiscard]] IoResult<StartedProcess> start_process(const ProcessStart& start);

// When `process` was created, as GetProcessTimes gives it: 100 ns units since 1601. With
// the process id it names a process, since ids are reused once a process has ended.
[[nodiscard]] IoResult<std::uint64_t> process_creation_time(HANDLE process);

}  // namespace korvex::platform
