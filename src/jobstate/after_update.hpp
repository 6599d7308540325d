// What an application learns when it starts after an update: whether the updater started
// it, and the outcome that the updater recorded in update-result.json.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "errors/refusal.hpp"
#include "errors/update_outcome.hpp"

namespace korvex::app {

// KORVEX_AFTER_UPDATE is "1": the updater started this process at the end of its run.
[[nodiscard]] bool started_after_update();

struct LastUpdate {
  // Installed with its version, or the status code and message of the failure; none when
  // the job folder holds no update-result.json (the update was not done).
  std::optional<UpdateOutcome> outcome;
  // Without a result: what the updater of the last hand-over wrote on its standard error,
  // which says why a run that ended before recording a result (exit code 2) ended; none
  // when it wrote nothing.
  std::optional<std::string> updater_output;
  // With a running version given and a result that names an installed version: whether
  // the running version is that one (a relaunch may start a version that another updater
  // or a user put back since). None otherwise.
  std::optional<bool> runs_installed_version;
  // Without a result: whether Korvex.exe is now the release of the last hand-over (its
  // signed size and SHA-256, as korvex-kit-releases.json recorded them at the hand-over).
  // True: installed but not recorded, as when the updater was ended after it put the
  // release in place and before it recorded the result; false: not installed. None when
  // no hand-over is recorded or Korvex.exe cannot be read.
  std::optional<bool> installed_without_result;
  // The version of that release, whenever installed_without_result is given.
  std::optional<std::string> handed_over_version;
};

// Reads update-result.json in the job folder (an absolute path) with the updater's strict
// decoder: exactly its four members, `ok`, `code` and `version` agreeing. A result that
// is anything else is refused as malformed. `running_version` is the version of the
// running application ("2.4.0"), when it is to be compared with the installed one.
[[nodiscard]] RefusalOr<LastUpdate> read_last_update(
    std::string_view job_folder, std::optional<std::string_view> running_version = std::nullopt);

}  // namespace korvex::app
