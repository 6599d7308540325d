#include "app/internal/start_updater.hpp"

#include <windows.h>

#include "platform/command_line.hpp"

namespace korvex::app {
namespace {

UpdaterJob updater_job(platform::ParentJob parent_job) {
  switch (parent_job) {
    case platform::ParentJob::not_asked:
    case platform::ParentJob::none: return UpdaterJob::none;
    case platform::ParentJob::left: return UpdaterJob::broke_away;
    case platform::ParentJob::stayed_in: return UpdaterJob::in_application_job;
  }
  return UpdaterJob::none;
}

}  // namespace

platform::IoResult<StartedUpdater> start_updater(const Installation& installation,
                                                 const std::wstring& job_file,
                                                 HANDLE standard_error) {
  const std::wstring arguments[] = {L"--job", job_file};
  KORVEX_TRY_ASSIGN(
      auto started,
      platform::start_process({
          .program = installation.updater,
          .command_line = platform::build_command_line(installation.updater, arguments),
          .working_folder = installation.folder,
          .environment = std::nullopt,
          // A windowed application must not flash a console for the updater,
          // and the Ctrl+C of a console that the application may have must
          // not reach the updater.
          .start_hidden = true,
          .new_process_group = true,
          // So that the in-progress marker names it before it can run and
          // delete the marker.
          .start_suspended = true,
          // The application's job may end the updater with the application.
          .breakaway = platform::Breakaway::where_allowed,
          .standard_error = standard_error,
      }));
  const DWORD id = GetProcessId(started.process.get());
  const UpdaterJob job = updater_job(started.parent_job);
  return StartedUpdater{std::move(started), id, job};
}

}  // namespace korvex::app
