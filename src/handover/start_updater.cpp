#include "handover/internal/start_updater.hpp"

#include <windows.h>

#include "contract/contract_names.hpp"
#include "contract/in_progress_marker.hpp"
#include "jobstate/earlier_outcome.hpp"
#include "jobstate/kit_names.hpp"
#include "jobstate/marked_update.hpp"
#include "jobstate/updater_output.hpp"
#include "platform/command_line.hpp"
#include "platform/expected.hpp"
#include "platform/files.hpp"
#include "platform/job_object.hpp"
#include "platform/text.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::app {
namespace {

// The updater's standard error, kept in the job folder for a run that ends before it
// records a result, opened without emptying the file of an earlier hand-over (that waits
// for EarlierOutcome), after its attributes are cleared as the updater clears those of its
// result's temporary file.
struct UpdaterOutput {
  platform::unique_file file;
  bool created = false;  // there was none, and a start that fails removes it again
};

RefusalOr<UpdaterOutput> open_updater_output(const std::wstring& path) {
  platform::clear_leftover_attributes(path);
  // The hand-over holds the job folder's claim: nothing else creates the file meanwhile.
  const bool existed = platform::exists(path);
  auto file = platform::open_file(path, GENERIC_WRITE, platform::kShareAll, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, platform::Inheritance::inheritable);
  if (!file) {
    return refuse("Cannot create " + platform::narrow_lossy(kUpdaterOutputName) + ": " +
                  file.error().text());
  }
  return UpdaterOutput{std::move(*file), !existed};
}

JobObjectPlacement placement_of(platform::ParentJob parent_job) {
  switch (parent_job) {
    case platform::ParentJob::not_asked:
    case platform::ParentJob::none: return JobObjectPlacement::none;
    case platform::ParentJob::left: return JobObjectPlacement::broke_away;
    case platform::ParentJob::stayed_in: return JobObjectPlacement::in_application_job;
  }
  return JobObjectPlacement::none;
}

// The updater, suspended, and the job that holds it with this process until it is resumed
// (none where it cannot be held).
struct HeldUpdater {
  StartedUpdater updater;
  platform::unique_job hold;
};

// The updater started suspended on the job, its standard error `standard_error`
// (inheritable).
platform::IoResult<HeldUpdater> start_updater(const Installation& installation,
                                              const std::wstring& job_file, HANDLE standard_error) {
  const std::wstring arguments[] = {std::wstring(kJobOption), job_file};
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
  JobObjectPlacement placement = placement_of(started.parent_job);
  // A breakaway leaves the jobs that allow it; with nested jobs, one further out that does
  // not keeps the updater, and may end it when it closes. Asked while the updater is
  // suspended, before it can run and end.
  BOOL still_in_job = FALSE;
  if (placement == JobObjectPlacement::broke_away &&
      IsProcessInJob(started.process.get(), nullptr, &still_in_job) && still_in_job) {
    placement = JobObjectPlacement::in_application_job;
  }
  // Held from here on, once where it runs has been asked (in the hold it is always in a
  // job): should this process end before the resume, the system ends the updater, which
  // has never run, instead of leaving it suspended until logoff, holding its file against
  // every later refresh. Where it cannot be held (a job of the application's that takes no
  // other, as before Windows 8), it is started as it was before jobs were used.
  auto hold = platform::hold_with_this_process(started.process.get());
  return HeldUpdater{StartedUpdater{std::move(started), id, placement},
                     hold ? std::move(*hold) : platform::unique_job()};
}

}  // namespace

RefusalOr<StartedUpdater> start_updater_on(const Installation& installation,
                                           const std::wstring& job_file, const JobFolder& folder,
                                           const Manifest& release, ReleaseRecord record,
                                           MarkerClaim& claim) {
  const std::wstring output_path = updater_output_file(folder);
  KORVEX_TRY_ASSIGN(auto output, open_updater_output(output_path));
  const auto close_output = [&] {
    output.file.reset();
    if (output.created) (void)platform::delete_file(output_path);
  };
  auto held = start_updater(installation, job_file, output.file.get());
  if (!held) {
    const std::string error = held.error().text();
    close_output();
    return refuse("Cannot start Korvex-Updater.exe: " + error);
  }
  StartedUpdater& started = held->updater;
  const HANDLE process = started.process.process.get();
  const ReleaseRecord before = record;
  bool recorded = false;
  EarlierOutcome earlier(folder.result_file(), output_path, output.file.get());
  const auto abandon = [&](std::string message, RefusalKind kind = RefusalKind::unnamed) {
    started.process.terminate(1);
    if (recorded) (void)write_release_record(folder, before);
    close_output();
    return refuse(std::move(message), kind);
  };

  const auto updater = updater_process(process);
  if (!updater)
    return abandon("Cannot ask when Korvex-Updater.exe started: " + updater.error().text());
  if (auto marked = claim.name_updater(*updater); !marked) {
    return abandon("Cannot write the update-in-progress marker: " + marked.error().text(),
                   RefusalKind::local_disk);
  }
  record.handed_over = RecordedRelease{release.version, release.sha256, {}};
  record.last_hand_over = HandOverTarget{release.version, release.sha256, release.size,
                                         platform::narrow_lossy(installation.application)};
  if (auto written = write_release_record(folder, record); !written) {
    return abandon(written.error().message, written.error().kind);
  }
  recorded = true;
  if (auto taken = earlier.take_off(); !taken)
    return abandon(taken.error().message, taken.error().kind);
  if (auto resumed = started.process.resume(); !resumed) {
    earlier.put_back();
    return abandon("Cannot start Korvex-Updater.exe: " + resumed.error().text());
  }
  // Resumed first and let go after: should this process end between the two, the updater
  // is ended at its very start, before it has done anything, and no moment remains in
  // which it lies suspended outside the hold. It must then outlive the application, which
  // exits so that Korvex.exe can be replaced.
  if (held->hold) {
    if (auto let_go = platform::let_go(held->hold.get()); !let_go) {
      earlier.put_back();
      return abandon("Cannot start Korvex-Updater.exe: " + let_go.error().text());
    }
  }
  return std::move(started);
}

}  // namespace korvex::app
