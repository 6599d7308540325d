// What an application learns when it starts after an update: whether the updater started
// it, and the outcome that the updater recorded in update-result.json.
#pragma once

#include <optional>
#include <string_view>

#include "app/kit_error.hpp"
#include "run/update_result.hpp"

namespace korvex::app {

// KORVEX_AFTER_UPDATE is "1": the updater started this process at the end of its run.
[[nodiscard]] bool started_after_update();

struct LastUpdate {
  // Installed with its version, or the status code and message of the failure; none when
  // the job folder holds no update-result.json (the update was not done).
  std::optional<UpdateOutcome> outcome;
};

// Reads update-result.json in the job folder (an absolute path) with the updater's strict
// decoder: exactly its four members, `ok`, `code` and `version` agreeing. A result that
// is anything else is refused as malformed.
[[nodiscard]] KitResult<LastUpdate> read_last_update(std::string_view job_folder);

}  // namespace korvex::app
