#include "app/internal/updater_start_check.hpp"

#include <windows.h>

#include "contract/contract_names.hpp"
#include "platform/clock.hpp"
#include "platform/command_line.hpp"
#include "platform/files.hpp"
#include "platform/job_object.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::app {
namespace {

// The usage line and its line feed fit many times over; more is not the usage line.
constexpr DWORD kMaxUsageOutput = 4096;

// What a broken program writes need not be text: the kit's texts are UTF-8.
std::string printable(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (char& byte : text) {
    if (static_cast<unsigned char>(byte) < 0x20 || static_cast<unsigned char>(byte) > 0x7E) {
      byte = '?';
    }
  }
  return text;
}

}  // namespace

std::optional<std::string> why_updater_does_not_start(const std::wstring& updater,
                                                      std::chrono::milliseconds timeout) {
  const auto temporary = platform::temporary_folder();
  if (!temporary) return "no temporary folder for its output: " + temporary.error().text();
  const std::wstring output_path =
      *temporary + L"korvex-kit-updater-check-" + platform::unique_name_stamp() + L".txt";
  const auto output = platform::open_file(
      output_path, GENERIC_READ | GENERIC_WRITE, platform::kShareAll, CREATE_NEW,
      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, platform::Inheritance::inheritable);
  if (!output) return "cannot create a file for its output: " + output.error().text();

  // Where no such job can be made the check runs as a plain child, as it did before: it
  // ends by itself, and only a killed refresh could leave it running.
  auto job = platform::make_kill_on_close_job();
  auto started = platform::start_process({.program = updater,
                                          .command_line = platform::build_command_line(updater, {}),
                                          .working_folder = std::nullopt,
                                          .environment = std::nullopt,
                                          .start_hidden = true,
                                          .job = job ? job->get() : nullptr,
                                          .standard_error = output->get()});
  if (!started) return "it cannot be started: " + started.error().text();
  const HANDLE process = started->process.get();
  const DWORD waited = WaitForSingleObject(process, static_cast<DWORD>(timeout.count()));
  if (waited != WAIT_OBJECT_0) {
    // Read before the termination can overwrite it.
    const platform::IoError wait_error = platform::IoError::last();
    started->terminate(1);
    return waited == WAIT_TIMEOUT
               ? "it did not exit within " + std::to_string(timeout.count()) + " ms"
               : "cannot wait for it: " + wait_error.text();
  }
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process, &exit_code)) {
    return "cannot read its exit code: " + platform::IoError::last().text();
  }
  std::string text(kMaxUsageOutput, '\0');
  DWORD read = 0;
  if (SetFilePointer(output->get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
      !ReadFile(output->get(), text.data(), kMaxUsageOutput, &read, nullptr)) {
    return "cannot read its output: " + platform::IoError::last().text();
  }
  text.resize(read);
  const std::string expected = std::string(kUsageLine) + "\n";
  if (exit_code == static_cast<DWORD>(kUsageExitCode) && text == expected) return std::nullopt;
  text = printable(std::move(text));
  return "it exited with code " + std::to_string(exit_code) +
         (text.empty() ? std::string(" and wrote nothing") : " and wrote \"" + text + "\"") +
         " instead of code " + std::to_string(kUsageExitCode) + " and its usage line";
}

}  // namespace korvex::app
