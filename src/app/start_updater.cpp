#include "app/internal/start_updater.hpp"

#include <windows.h>

#include "platform/command_line.hpp"

namespace korvex::app {
namespace {

// A windowed application must not flash a console for the updater, and the Ctrl+C of a
// console that the application may have must not reach the updater.
constexpr DWORD kUpdaterCreationFlags = CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW;

}  // namespace

platform::IoResult<StartedUpdater> start_updater(const Installation& installation,
                                                 const std::wstring& job_file) {
  const std::wstring arguments[] = {L"--job", job_file};
  auto started = platform::start_process({
      .program = installation.updater,
      .command_line = platform::build_command_line(installation.updater, arguments),
      .working_folder = installation.folder,
      .environment = std::nullopt,
      .creation_flags = kUpdaterCreationFlags,
  });
  if (!started) return unexpected(started.error());
  const DWORD id = GetProcessId(started->process.get());
  return StartedUpdater{std::move(*started), id};
}

}  // namespace korvex::app
