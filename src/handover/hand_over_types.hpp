// What a hand-over to the updater is asked, and what it gave: the job written, the updater
// started and where it runs with regard to the application's job object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/records.hpp"

namespace korvex::app {

struct HandOverRequest {
  // Absolute path of the application's own folder for updates, outside the installation
  // folder; the job and, later, update-result.json are written there.
  std::string job_folder;
  std::string downloaded_exe;  // absolute path of the download, directly in job_folder
  std::string envelope_text;   // the update envelope exactly as it was received
  std::string channel{kStableChannel};
  bool relaunch = false;  // whether the updater starts the application again when done
  // The running application's version, required: a release that is not newer is refused,
  // and so is a hand-over without it, since the updater installs any signed release, an
  // older one too.
  std::optional<std::string> application_version = std::nullopt;
  // Hand over a release even though it failed here before in a way that will recur.
  bool retry_failed = false;
};

// Where the updater runs with regard to the job object of the application, if it has one.
// Runtimes that put every child into a job object that kills them on close would otherwise
// end the updater the moment the application exits.
enum class JobObjectPlacement {
  none,        // the application is in no job object
  broke_away,  // its job object allows breakaway: the updater was started outside it
  // Its job object allows no breakaway, or a job further out kept the updater: the updater
  // runs, and may end, with it.
  in_application_job,
};

struct HandedOver {
  std::string job_file;  // the job written, which the updater deletes at the end of its run
  std::uint32_t updater_process_id = 0;
  Manifest release;  // the verified release that the updater will install
  JobObjectPlacement job_object_placement = JobObjectPlacement::none;
};

}  // namespace korvex::app
