#include "app/hand_over.hpp"

#include <windows.h>

#include <optional>

#include "app/internal/inputs.hpp"
#include "app/internal/installation.hpp"
#include "app/internal/job_text.hpp"
#include "app/internal/key_match.hpp"
#include "app/internal/progress_marker.hpp"
#include "app/internal/release_record.hpp"
#include "app/internal/writable_installation.hpp"
#include "app/kit_names.hpp"
#include "app/internal/release_checks.hpp"
#include "app/internal/start_updater.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/output_file.hpp"
#include "platform/path_rules.hpp"
#include "platform/text.hpp"
#include "records/json_decoder.hpp"
#include "run/job.hpp"
#include "run/run_names.hpp"

namespace korvex::app {
namespace {

// "update-job-", digits and full stops, ".json": the updater deletes a job so named at
// the end of its run. The process id and the time make it unique.
std::wstring job_file_name() {
  return platform::widen(kConsumedJobPrefix) + std::to_wstring(GetCurrentProcessId()) + L"." +
         platform::system_time_nanoseconds_text() + platform::widen(kConsumedJobSuffix);
}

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

// Starts the updater suspended, marks it as the update in progress, records the release as
// handed over, and only then lets it run: it deletes the marker at the end of its run, and
// must not do so before the marker is there. A failure on the way ends the updater, which
// has not run, and takes the marker back.
RefusalOr<StartedUpdater> start_updater_on(const Installation& installation,
                                           const std::wstring& job_file,
                                           const std::wstring& job_folder, const Manifest& release,
                                           ReleaseRecord record) {
  const std::wstring output_path =
      platform::join_path(job_folder, std::wstring(kUpdaterOutputName));
  auto output = open_updater_output(output_path);
  if (!output) return unexpected(output.error());
  auto started = start_updater(installation, job_file, output->get());
  if (!started) {
    const std::string error = started.error().text();
    output->reset();
    (void)platform::delete_file(output_path);
    return refuse("Cannot start Korvex-Updater.exe: " + error);
  }
  const HANDLE process = started->process.process.get();
  const auto abandon = [&](std::string message) {
    TerminateProcess(process, 1);
    WaitForSingleObject(process, INFINITE);
    (void)platform::delete_file(
        platform::join_path(job_folder, std::wstring(kInProgressMarkerName)));
    output->reset();
    (void)platform::delete_file(output_path);
    return refuse(std::move(message));
  };

  const auto updater = updater_process(process);
  if (!updater)
    return abandon("Cannot ask when Korvex-Updater.exe started: " + updater.error().text());
  if (auto marked = write_progress_marker(job_folder, *updater); !marked) {
    return abandon("Cannot write the update-in-progress marker: " + marked.error().text());
  }
  const ReleaseRecord before = record;
  record.handed_over = RecordedRelease{release.version, release.sha256, {}};
  if (auto recorded = write_release_record(job_folder, record); !recorded) {
    return abandon(recorded.error().message);
  }
  if (ResumeThread(started->process.thread.get()) == static_cast<DWORD>(-1)) {
    const std::string error = platform::IoError::last().text();
    (void)write_release_record(job_folder, before);
    return abandon("Cannot start Korvex-Updater.exe: " + error);
  }
  return std::move(*started);
}

}  // namespace

RefusalOr<HandedOver> hand_over(const HandOverRequest& request) {
  auto application = platform::own_module_path();
  if (!application) {
    return refuse("Cannot find the application's own path: " + application.error().text());
  }
  auto installation = installation_of(*application);
  if (!installation) return unexpected(installation.error());
  return hand_over_from(*installation, request);
}

RefusalOr<HandedOver> hand_over_from(const Installation& installation,
                                     const HandOverRequest& request) {
  // The job, as the updater will decode it.
  auto envelope = decode_envelope(request.envelope_text);
  if (!envelope) return unexpected(envelope.error());
  auto job_folder = path_input("The job folder", request.job_folder);
  if (!job_folder) return unexpected(job_folder.error());
  if (auto download = text_input("The downloaded executable's path", request.downloaded_exe);
      !download) {
    return unexpected(download.error());
  }
  if (auto channel = text_input("The channel", request.channel); !channel) {
    return unexpected(channel.error());
  }
  const auto application = platform::narrow_exact(installation.application);
  if (!application) return refuse("The application's path is not valid Unicode.");
  const std::wstring job_file = platform::join_path(*job_folder, job_file_name());
  const Job job{
      .schema = 1,
      .channel = request.channel,
      .parent_pid = GetCurrentProcessId(),
      .target_exe = *application,
      .staged_exe = request.downloaded_exe,
      .envelope = std::move(*envelope),
      .result_path =
          platform::narrow_lossy(platform::join_path(*job_folder, std::wstring(kResultFileName))),
      .relaunch = request.relaunch,
  };

  // What the updater checks before it touches anything, with its words.
  auto paths = check_job_paths(job_file, job);
  if (!paths) return refuse(std::move(paths.error()));
  auto checked = check_job_files(job, *paths, installation.updater).checked;
  if (!checked) return refuse(std::move(checked.error()));
  // An updater with another key would refuse what the kit accepts, or the other way round.
  if (auto same_key = check_updater_key(installation.updater); !same_key) {
    return unexpected(same_key.error());
  }
  auto release = verify_release(job.envelope, job.channel, checked->staged_exe);
  if (!release) return unexpected(release.error());

  // What only the kit refuses: a release that is not newer or failed here before, a second
  // update while one is under way, and an installation that the updater could not change.
  if (auto newer = check_newer(*release, request.application_version); !newer) {
    return unexpected(newer.error());
  }
  const std::wstring& folder = paths->job_folder;
  auto running = running_marked_updater(folder);
  if (!running) {
    return refuse("Cannot read the update-in-progress marker: " + running.error().text());
  }
  if (*running) {
    return refuse("An update is in progress: Korvex-Updater.exe (process " +
                  std::to_string((*running)->id) + ") has not finished yet.");
  }
  auto record = settled_release_record(folder);
  if (!record) return unexpected(record.error());
  if (auto fresh = check_failed_before(*record, *release, request.retry_failed); !fresh) {
    return unexpected(fresh.error());
  }
  if (auto writable = check_installation_writable(installation); !writable) {
    return unexpected(writable.error());
  }

  // A result left by an earlier update would be taken for this one's.
  if (platform::exists(paths->result_file)) {
    if (auto deleted = platform::delete_file(paths->result_file); !deleted) {
      return refuse("Cannot remove update-result.json of an earlier update: " +
                    deleted.error().text());
    }
  }
  const std::string text = render_job(job, request.envelope_text);
  if (decode_record<Job>(text) != job) {
    return refuse("The update job does not decode to what it was written from.");
  }
  if (auto written = platform::write_output_file(job_file, text, platform::Existing::refuse);
      !written) {
    return refuse("Cannot write the update job: " + written.error().text());
  }
  auto started = start_updater_on(installation, job_file, folder, *release, *record);
  if (!started) {
    // Nothing may be left that a later run would take for a job.
    (void)platform::delete_file(job_file);
    return unexpected(started.error());
  }
  return HandedOver{platform::narrow_lossy(job_file), started->process_id, std::move(*release),
                    started->job};
}

}  // namespace korvex::app
