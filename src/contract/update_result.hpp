// The outcome of a run and its record, update-result.json in the job folder: the updater
// writes it, the application reads it back.
#pragma once

#include <optional>
#include <string>

#include "contract/job_folder.hpp"
#include "errors/refusal.hpp"
#include "errors/update_outcome.hpp"
#include "platform/io_error.hpp"

namespace korvex {

// The bytes of update-result.json for an outcome.
[[nodiscard]] std::string render_update_result(const UpdateOutcome& outcome);

// Writes the result through update-result.json.tmp and renames it into place, so that
// no reader ever sees a half-written result. The first failing step's error is returned.
[[nodiscard]] platform::IoResult<void> write_update_result(const JobFolder& folder,
                                                           const UpdateOutcome& outcome);

// update-result.json in the folder, read with the updater's strict decoder: exactly its
// four members, `ok`, `code` and `version` agreeing. None when there is no such file; a
// result that is not the updater's is refused as malformed.
[[nodiscard]] RefusalOr<std::optional<UpdateOutcome>> read_update_result(const JobFolder& folder);

}  // namespace korvex
