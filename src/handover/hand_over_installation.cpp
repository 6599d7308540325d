#include "handover/internal/hand_over_installation.hpp"

#include <windows.h>

#include <optional>

#include "contract/contract_names.hpp"
#include "contract/job_checks.hpp"
#include "handover/internal/job_text.hpp"
#include "handover/internal/key_match.hpp"
#include "handover/internal/start_updater.hpp"
#include "handover/internal/writable_installation.hpp"
#include "handover/offered_release.hpp"
#include "handover/release_verification.hpp"
#include "jobstate/inputs.hpp"
#include "jobstate/marked_update.hpp"
#include "platform/clock.hpp"
#include "platform/expected.hpp"
#include "platform/files.hpp"
#include "platform/output_file.hpp"
#include "platform/path_rules.hpp"
#include "platform/text.hpp"
#include "platform/unique_handle.hpp"
#include "records/json_decoder.hpp"

namespace korvex::app {
namespace {

// The updater deletes a job named update-job-{digits and full stops}.json at the end of
// its run. The process id and the time make it unique.
std::wstring unique_job_stamp() {
  return std::to_wstring(GetCurrentProcessId()) + L"." + platform::system_time_nanoseconds_text();
}

// The jobs of earlier hand-overs whose updater ended before it consumed them (killed, or
// ended before it trusted the job's path): no updater runs on them now, since this
// hand-over held the marker, and left there they would pile up. Only once this updater
// runs, so that a refused hand-over leaves them; their removal is not examined.
void remove_earlier_jobs(const JobFolder& folder, const std::wstring& job_name) {
  const std::wstring pattern = platform::join_path(folder.path(), L"update-job-*.json");
  WIN32_FIND_DATAW found{};
  const platform::unique_find find(FindFirstFileW(pattern.c_str(), &found));
  if (!find) return;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
      continue;
    const auto name = platform::narrow_exact(found.cFileName);
    if (!name || !is_consumed_job_file_name(*name)) continue;
    if (found.cFileName != job_name)
      (void)platform::delete_file(platform::join_path(folder.path(), found.cFileName));
  } while (FindNextFileW(find.get(), &found));
}

// The hand-over of `envelope`, decoded from request.envelope_text; `offered`, when given,
// is the same release verified where it entered the kit, into `checked_folder`.
RefusalOr<HandedOver> hand_over_decoded(const Installation& installation,
                                        const HandOverRequest& request, Envelope envelope,
                                        const OfferedRelease* offered,
                                        const JobFolder* checked_folder) {
  KORVEX_TRY_ASSIGN(const auto job_folder, path_input("The job folder", request.job_folder));
  KORVEX_TRY(text_input("The downloaded executable's path", request.downloaded_exe));
  KORVEX_TRY(text_input("The channel", request.channel));
  const auto application = platform::narrow_exact(installation.application);
  if (!application) return refuse("The application's path is not valid Unicode.");
  const JobFolder given_folder(job_folder);
  const std::wstring job_file = given_folder.consumed_job_file(unique_job_stamp());
  const Job job{
      .schema = kJobSchema,
      .channel = request.channel,
      .parent_pid = GetCurrentProcessId(),
      .target_exe = *application,
      .staged_exe = request.downloaded_exe,
      .envelope = std::move(envelope),
      .result_path = platform::narrow_lossy(given_folder.result_file()),
      .relaunch = request.relaunch,
  };

  // What the updater checks before it touches anything, with its words.
  KORVEX_TRY_ASSIGN(const JobFolder folder, check_job_paths(job_file, job));
  // A folder that the caller checked already is the one that the request names.
  if (checked_folder == nullptr ||
      !platform::paths_equal(checked_folder->path(), given_folder.path())) {
    KORVEX_TRY(check_job_folder_writers(folder.path(), request.job_folder));
  }
  KORVEX_TRY_ASSIGN(const auto checked, check_job_files(job, folder, installation.updater).checked);
  // An updater with another key would refuse what the kit accepts, or the other way round.
  KORVEX_TRY(check_updater_key(installation.updater));
  // The release check, with what only the kit refuses between its steps: a release that is
  // not newer, a second update while one is under way, a release that failed here before,
  // and an installation that the updater could not change.
  Manifest release;
  if (offered != nullptr && offered->channel == job.channel) {
    KORVEX_TRY(
        check_download_of(offered->manifest, checked.staged_exe, request.application_version));
    release = offered->manifest;
  } else {
    KORVEX_TRY_ASSIGN(release, check_offered_release(job.envelope, job.channel, checked.staged_exe,
                                                     request.application_version));
  }
  // From here on this hand-over holds the folder; every refusal takes the claim back.
  KORVEX_TRY_ASSIGN(auto claim, claim_progress_marker(folder));
  KORVEX_TRY_ASSIGN(auto record, check_release_record(folder, release, request.retry_failed, true,
                                                      request.application_version));
  KORVEX_TRY(check_installation_writable(installation));

  const std::string text = render_job(job, request.envelope_text);
  if (decode_record<Job>(text) != job) {
    return refuse("The update job does not decode to what it was written from.");
  }
  if (auto written = platform::write_output_file(job_file, text, platform::Existing::refuse);
      !written) {
    return refuse("Cannot write the update job: " + written.error().text(),
                  RefusalKind::local_disk);
  }
  auto started =
      start_updater_on(installation, job_file, folder, release, std::move(record), claim);
  if (!started) {
    // Nothing may be left that a later run would take for a job.
    (void)platform::delete_file(job_file);
    return unexpected(std::move(started.error()));
  }
  claim.keep();  // the updater runs, and deletes the marker at the end of its run
  remove_earlier_jobs(folder, platform::file_name(job_file).value_or(L""));
  return HandedOver{platform::narrow_lossy(job_file), started->process_id, std::move(release),
                    started->job_object_placement};
}

}  // namespace

RefusalOr<HandedOver> hand_over_installation(const Installation& installation,
                                             const HandOverRequest& request) {
  KORVEX_TRY(require_running_version(request.application_version));
  // The job, as the updater will decode it.
  KORVEX_TRY_ASSIGN(auto envelope, decode_envelope(request.envelope_text));
  return hand_over_decoded(installation, request, std::move(envelope), nullptr, nullptr);
}

RefusalOr<HandedOver> hand_over_offered(const Installation& installation,
                                        const OfferedRelease& release,
                                        const JobFolder* checked_folder,
                                        const HandOverRequest& request) {
  KORVEX_TRY(require_running_version(request.application_version));
  if (request.envelope_text != release.envelope_text) {
    return hand_over_installation(installation, request);
  }
  return hand_over_decoded(installation, request, release.envelope, &release, checked_folder);
}

}  // namespace korvex::app
