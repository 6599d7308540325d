// The run: the command line, the preparation phase, the result phase and the end of the run.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "records/records.hpp"
#include "run/job.hpp"
#include "run/update_result.hpp"

namespace korvex {

// What the result phase learns as it goes, for the relaunch after it.
struct RunState {
  std::optional<std::wstring> validated_target;
  bool parent_waited = false;
};

// The result-phase stages in order; the first UpdateError is the outcome.
[[nodiscard]] UpdateOutcome run_update(const Job& job, const JobPaths& paths, RunState& state);

// Deletes "update-in-progress" in `folder`, ignoring every error.
void clear_in_progress_marker(const std::wstring& folder);

// "update-job-" then digits and full stops (at least one), then ".json".
[[nodiscard]] bool is_consumed_job_file_name(std::string_view name);

// The whole run for the arguments after the program name; returns the exit code.
[[nodiscard]] int run_updater(std::span<const std::wstring> arguments);

}  // namespace korvex
