#include "app/hand_over.hpp"

#include <windows.h>

#include <optional>

#include "app/internal/inputs.hpp"
#include "app/internal/installation.hpp"
#include "app/internal/job_text.hpp"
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

}  // namespace

KitResult<HandedOver> hand_over(const HandOverRequest& request) {
  auto application = platform::own_module_path();
  if (!application) {
    return kit_failure("Cannot find the application's own path: " + application.error().text());
  }
  auto installation = installation_of(*application);
  if (!installation) return unexpected(installation.error());
  return hand_over_from(*installation, request);
}

KitResult<HandedOver> hand_over_from(const Installation& installation,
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
  if (!application) return kit_failure("The application's path is not valid Unicode.");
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
  if (!paths) return refused_as_updater(std::move(paths.error()));
  auto checked = check_job_files(job, *paths, installation.updater).checked;
  if (!checked) return refused_as_updater(std::move(checked.error()));
  auto release = verify_release(job.envelope, job.channel, checked->staged_exe);
  if (!release) return unexpected(release.error());

  // A result left by an earlier update would be taken for this one's.
  if (platform::exists(paths->result_file)) {
    if (auto deleted = platform::delete_file(paths->result_file); !deleted) {
      return kit_failure("Cannot remove update-result.json of an earlier update: " +
                         deleted.error().text());
    }
  }
  const std::string text = render_job(job, request.envelope_text);
  if (decode_record<Job>(text) != job) {
    return kit_failure("The update job does not decode to what it was written from.");
  }
  if (auto written = platform::write_output_file(job_file, text, platform::Existing::refuse);
      !written) {
    return kit_failure("Cannot write the update job: " + written.error().text());
  }

  auto started = start_updater(installation, job_file);
  if (!started) {
    // Nothing may be left that a later run would take for a job.
    (void)platform::delete_file(job_file);
    return kit_failure("Cannot start Korvex-Updater.exe: " + started.error().text());
  }
  return HandedOver{platform::narrow_lossy(job_file), started->process_id, std::move(*release)};
}

}  // namespace korvex::app
