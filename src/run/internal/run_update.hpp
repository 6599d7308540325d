// The run: the command line, the preparation phase, the result phase and the end of the run.
#pragma once

#include <span>
#include <string>

#include "contract/job_folder.hpp"
#include "records/records.hpp"
#include "run/relaunch.hpp"

namespace korvex {

// The result-phase stages in order; the first UpdateError is the outcome. The report also
// carries what the stages learned on the way, for the relaunch; whether the result was
// recorded is for the caller to fill in.
[[nodiscard]] RunReport run_update(const Job& job, const JobFolder& folder);

// The whole run for the arguments after the program name; returns the exit code.
[[nodiscard]] int run_updater(std::span<const std::wstring> arguments);

}  // namespace korvex
