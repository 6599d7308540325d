#include "app/internal/start_updater.hpp"

#include <windows.h>

#include "app/internal/progress_marker.hpp"
#include "app/internal/updater_output.hpp"
#include "app/kit_names.hpp"
#include "contract/contract_names.hpp"
#include "contract/in_progress_marker.hpp"
#include "platform/command_line.hpp"
#include "platform/expected.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::app {
namespace {

// A windowed application must not flash a console for the updater, and the Ctrl+C of a
// console that the application may have must not reach the updater. Suspended, so that
// the in-progress marker names it before it can run and delete the marker.
constexpr DWORD kUpdaterCreationFlags =
    CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW | CREATE_SUSPENDED;

// The updater's standard error, kept in the job folder for a run that ends before it
// records a result; the file of an earlier hand-over is replaced. A start that fails
// removes it again.
RefusalOr<platform::unique_file> open_updater_output(const std::wstring& path) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  platform::unique_file file(CreateFileW(path.c_str(), GENERIC_WRITE, platform::kShareAll,
                                         &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                         nullptr));
  if (!file) {
    return refuse("Cannot create " + platform::narrow_lossy(kUpdaterOutputName) + ": " +
                  platform::IoError::last().text());
  }
  return file;
}

// Where a child of this process lands, and the flag that asks to leave its job object. A
// job object whose limits let children leave silently needs no flag. Any other is asked to
// let the updater break away, and the start itself says whether it may: Windows refuses
// it with ERROR_ACCESS_DENIED when this job object or one above it allows no breakaway.
// The limits alone do not decide that, since a job object above may refuse what this one
// allows, and Wine 8 reports no limit flags at all for any job object.
JobObjectPlacement job_object_of_child(DWORD& breakaway_flag) {
  breakaway_flag = 0;
  BOOL in_job = FALSE;
  if (!IsProcessInJob(GetCurrentProcess(), nullptr, &in_job) || !in_job) {
    return JobObjectPlacement::none;
  }
  // A null handle asks about the job object of this process, the innermost one when nested.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits, sizeof limits,
                                nullptr) &&
      (limits.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK) != 0) {
    return JobObjectPlacement::broke_away;
  }
  breakaway_flag = CREATE_BREAKAWAY_FROM_JOB;
  return JobObjectPlacement::broke_away;
}

// The updater started suspended on the job, its standard error `standard_error`
// (inheritable).
platform::IoResult<StartedUpdater> start_updater(const Installation& installation,
                                                 const std::wstring& job_file,
                                                 HANDLE standard_error) {
  const std::wstring arguments[] = {std::wstring(kJobOption), job_file};
  DWORD breakaway_flag = 0;
  JobObjectPlacement placement = job_object_of_child(breakaway_flag);
  platform::ProcessStart start{
      .program = installation.updater,
      .command_line = platform::build_command_line(installation.updater, arguments),
      .working_folder = installation.folder,
      .environment = std::nullopt,
      .creation_flags = kUpdaterCreationFlags | breakaway_flag,
      .standard_error = standard_error,
  };
  auto started = platform::start_process(start);
  // Breakaway refused: the updater is started in the job object, and runs and ends with it.
  if (!started && breakaway_flag != 0 &&
      started.error() == platform::IoError::os(ERROR_ACCESS_DENIED)) {
    start.creation_flags = kUpdaterCreationFlags;
    placement = JobObjectPlacement::in_application_job;
    started = platform::start_process(start);
  }
  KORVEX_TRY(started);
  const DWORD id = GetProcessId(started->process.get());
  return StartedUpdater{std::move(*started), id, placement};
}

}  // namespace

RefusalOr<StartedUpdater> start_updater_on(const Installation& installation,
                                           const std::wstring& job_file, const JobFolder& folder,
                                           const Manifest& release, ReleaseRecord record) {
  const std::wstring output_path = updater_output_file(folder);
  KORVEX_TRY_ASSIGN(auto output, open_updater_output(output_path));
  auto started = start_updater(installation, job_file, output.get());
  if (!started) {
    const std::string error = started.error().text();
    output.reset();
    (void)platform::delete_file(output_path);
    return refuse("Cannot start Korvex-Updater.exe: " + error);
  }
  const HANDLE process = started->process.process.get();
  const auto abandon = [&](std::string message) {
    TerminateProcess(process, 1);
    WaitForSingleObject(process, INFINITE);
    clear_in_progress_marker(folder);
    output.reset();
    (void)platform::delete_file(output_path);
    return refuse(std::move(message));
  };

  const auto updater = updater_process(process);
  if (!updater)
    return abandon("Cannot ask when Korvex-Updater.exe started: " + updater.error().text());
  if (auto marked = write_in_progress_marker(folder, *updater); !marked) {
    return abandon("Cannot write the update-in-progress marker: " + marked.error().text());
  }
  const ReleaseRecord before = record;
  record.handed_over = RecordedRelease{release.version, release.sha256, {}};
  if (auto recorded = write_release_record(folder, record); !recorded) {
    return abandon(recorded.error().message);
  }
  if (ResumeThread(started->process.thread.get()) == static_cast<DWORD>(-1)) {
    const std::string error = platform::IoError::last().text();
    (void)write_release_record(folder, before);
    return abandon("Cannot start Korvex-Updater.exe: " + error);
  }
  return std::move(*started);
}

}  // namespace korvex::app
