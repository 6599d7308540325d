#include "app/internal/start_updater.hpp"

#include <windows.h>

#include "platform/command_line.hpp"

namespace korvex::app {
namespace {

// A windowed application must not flash a console for the updater, and the Ctrl+C of a
// console that the application may have must not reach the updater. Suspended, so that
// the in-progress marker names it before it can run and delete the marker.
constexpr DWORD kUpdaterCreationFlags =
    CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW | CREATE_SUSPENDED;

// Where a child of this process lands, and the flag that asks to leave its job. A job
// whose limits let children leave silently needs no flag. Any other job is asked to let
// the updater break away, and the start itself says whether it may: Windows refuses it
// with ERROR_ACCESS_DENIED when this job or one above it allows no breakaway. The limits
// alone do not decide that, since a job above may refuse what this one allows, and Wine 8
// reports no limit flags at all for any job.
UpdaterJob job_of_child(DWORD& breakaway_flag) {
  breakaway_flag = 0;
  BOOL in_job = FALSE;
  if (!IsProcessInJob(GetCurrentProcess(), nullptr, &in_job) || !in_job) return UpdaterJob::none;
  // A null handle asks about the job of this process, the innermost one when nested.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits, sizeof limits,
                                nullptr) &&
      (limits.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK) != 0) {
    return UpdaterJob::broke_away;
  }
  breakaway_flag = CREATE_BREAKAWAY_FROM_JOB;
  return UpdaterJob::broke_away;
}

}  // namespace

platform::IoResult<StartedUpdater> start_updater(const Installation& installation,
                                                 const std::wstring& job_file,
                                                 HANDLE standard_error) {
  const std::wstring arguments[] = {L"--job", job_file};
  DWORD breakaway_flag = 0;
  UpdaterJob job = job_of_child(breakaway_flag);
  platform::ProcessStart start{
      .program = installation.updater,
      .command_line = platform::build_command_line(installation.updater, arguments),
      .working_folder = installation.folder,
      .environment = std::nullopt,
      .creation_flags = kUpdaterCreationFlags | breakaway_flag,
      .standard_error = standard_error,
  };
  auto started = platform::start_process(start);
  // Breakaway refused: the updater is started in the job, and runs and ends with it.
  if (!started && breakaway_flag != 0 &&
      started.error() == platform::IoError::os(ERROR_ACCESS_DENIED)) {
    start.creation_flags = kUpdaterCreationFlags;
    job = UpdaterJob::in_application_job;
    started = platform::start_process(start);
  }
  if (!started) return unexpected(started.error());
  const DWORD id = GetProcessId(started->process.get());
  return StartedUpdater{std::move(*started), id, job};
}

}  // namespace korvex::app
