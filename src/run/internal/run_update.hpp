// The run: the command line, the preparation phase, the result phase and the end of the run.
#pragma once

#include <span>
#include <string>

#include "records/records.hpp"
#include "run/job.hpp"
#include "run/relaunch.hpp"
#include "run/update_result.hpp"

namespace korvex {

// The result-phase stages in order; the first UpdateError is the outcome. The report also
// carries what the stages learned on the way, for the relaunch; whether the result was
// recorded is for the caller to fill in.
[[nodiscard]] RunReport run_update(const Job& job, const JobPaths& paths);

// Deletes "update-in-progress" in `folder`, ignoring every error.
void clear_in_progress_marker(const std::wstring& folder);

// "update-job-" then digits and full stops (at least one), then ".json".
[[nodiscard]] bool is_consumed_job_file_name(std::string_view name);

// The whole run for the arguments after the program name; returns the exit code.
[[nodiscard]] int run_updater(std::span<const std::wstring> arguments);

}  // namespace korvex
