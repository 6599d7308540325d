// Handing a downloaded release over to the updater: the application calls hand_over and,
// when it succeeds, exits; the updater waits for it, installs the release and may start
// it again.
#pragma once

#include <cstdint>
#include <string>

#include "app/kit_error.hpp"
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
};

struct HandedOver {
  std::string job_file;  // the job written, which the updater deletes at the end of its run
  std::uint32_t updater_process_id = 0;
  Manifest release;  // the verified release that the updater will install
};

// The running program is the installed Korvex.exe and Korvex-Updater.exe stands beside
// it. In this order: refuses what the updater's job checks would refuse, with the
// updater's line; runs check_release; deletes an update-result.json of an earlier
// update; writes the job update-job-{pid}.{time}.json (UTF-8 without byte-order mark,
// `parent_pid` this process, the envelope as received) through a temporary file that is
// flushed and renamed into place; starts the updater with --job and the job's path,
// without waiting, in a new process group and without a console window, inheriting none
// of this process's handles. A refusal or failure leaves no job behind.
[[nodiscard]] KitResult<HandedOver> hand_over(const HandOverRequest& request);

}  // namespace korvex::app
