// Handing a downloaded release over to the updater: the application calls hand_over and,
// when it succeeds, exits; the updater waits for it, installs the release and may start
// it again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "errors/refusal.hpp"
#include "records/records.hpp"

namespace korvex::app {

struct HandOverRequest {
  // Absolute path of the application's own folder for updates, outside the installation
  // folder; the job and, later, update-result.json are written there.
  std::string job_folder;
  std::string downloaded_exe;  // absolute path of the download, directly in job_folder
  std::string envelope_text;   // the update envelope exactly as it was received
  std::string channel = "stable";
  bool relaunch = false;  // whether the updater starts the application again when done
  // The running application's version: a release that is not newer is refused.
  std::optional<std::string> application_version = std::nullopt;
  // Hand over a release even though it failed here before in a way that will recur.
  bool retry_failed = false;
};

// Where the updater runs with regard to the job object of the application, if it has one.
// Runtimes that put every child into a job that kills them on close would otherwise end
// the updater the moment the application exits.
enum class UpdaterJob {
  none,                // the application is in no job
  broke_away,          // its job allows breakaway: the updater was started outside it
  in_application_job,  // its job allows no breakaway: the updater runs, and ends, with it
};

struct HandedOver {
  std::string job_file;  // the job written, which the updater deletes at the end of its run
  std::uint32_t updater_process_id = 0;
  Manifest release;  // the verified release that the updater will install
  UpdaterJob updater_job = UpdaterJob::none;
};

// The running program is the installed Korvex.exe and Korvex-Updater.exe stands beside
// it. In this order: refuses what the updater's job checks would refuse, with the
// updater's line; runs check_release (with the application's version and the record of
// failed releases in the job folder); refuses while an update is in progress, and when
// this user cannot create and remove a file beside Korvex.exe or Korvex.exe is read-only;
// deletes an update-result.json of an earlier update; writes the job
// update-job-{pid}.{time}.json (UTF-8 without byte-order mark, `parent_pid` this process,
// the envelope as received) through a temporary file that is flushed and renamed into
// place; starts the updater with --job and the job's path, without waiting, in a new
// process group, outside this process's job where it allows that, and without a console
// window, inheriting none of this process's handles, its standard error going to
// korvex-kit-updater-output.txt in the job folder; writes the in-progress marker with the
// updater's process id and records the release as handed over before the updater runs.
// A refusal or failure leaves no job behind.
[[nodiscard]] RefusalOr<HandedOver> hand_over(const HandOverRequest& request);

}  // namespace korvex::app
