// The outcome of a run and its record, update-result.json beside the job.
#pragma once

#include <string>
#include <variant>

#include "platform/error_text.hpp"
#include "platform/files.hpp"
#include "errors/update_outcome.hpp"

namespace korvex {

struct JobPaths;

// The bytes of update-result.json for an outcome.
[[nodiscard]] std::string render_update_result(const UpdateOutcome& outcome);

// Writes the result through update-result.json.tmp and renames it into place, so that
// no reader ever sees a half-written result. The first failing step's error is returned.
[[nodiscard]] platform::IoResult<void> write_update_result(const JobPaths& paths,
                                                           const UpdateOutcome& outcome);

}  // namespace korvex
