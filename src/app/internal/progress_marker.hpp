// The in-progress marker as the kit reads it: the updater that it names, while that
// process runs, so that a reused process id is not taken for the updater.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>

#include "contract/in_progress_marker.hpp"
#include "contract/job_folder.hpp"
#include "platform/io_error.hpp"

namespace korvex::app {

// The process's id and creation time.
[[nodiscard]] platform::IoResult<UpdaterProcess> updater_process(HANDLE process);

// Longer than any run of the updater lasts (its parent wait, the renames' retries, the
// self-test and the restore add up to well under this).
inline constexpr std::chrono::minutes kLongestUpdaterRun{30};

// The marked updater while it runs; none without a marker, with one that is not the kit's,
// when the process it names has ended or is another one, or when it was created longer ago
// than `longest_run`: such a process has not run its course (one that the application
// started suspended and could not resume, because it ended in between, never ends) and
// must not keep the application from starting or updating.
[[nodiscard]] platform::IoResult<std::optional<UpdaterProcess>> running_marked_updater(
    const JobFolder& folder, std::chrono::nanoseconds longest_run = kLongestUpdaterRun);

}  // namespace korvex::app
