// The in-progress marker as the kit writes it: the updater's process id and creation
// time, so that a reused process id is not taken for the updater.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/io_error.hpp"

namespace korvex::app {

struct UpdaterProcess {
  std::uint32_t id = 0;
  std::uint64_t created = 0;  // GetProcessTimes' creation time, in 100 ns since 1601

  friend bool operator==(const UpdaterProcess&, const UpdaterProcess&) = default;
};

// The process's id and creation time.
[[nodiscard]] platform::IoResult<UpdaterProcess> updater_process(HANDLE process);

// Writes the marker into the job folder, replacing one that is there.
[[nodiscard]] platform::IoResult<void> write_progress_marker(const std::wstring& job_folder,
                                                             const UpdaterProcess& updater);

// Longer than any run of the updater lasts (its parent wait, the renames' retries, the
// self-test and the restore add up to well under this).
inline constexpr std::chrono::minutes kLongestUpdaterRun{30};

// The marked updater while it runs; none without a marker, with one that is not the kit's,
// when the process it names has ended or is another one, or when it was created longer ago
// than `longest_run`: such a process has not run its course (one that the application
// started suspended and could not resume, because it ended in between, never ends) and
// must not keep the application from starting or updating.
[[nodiscard]] platform::IoResult<std::optional<UpdaterProcess>> running_marked_updater(
    const std::wstring& job_folder, std::chrono::nanoseconds longest_run = kLongestUpdaterRun);

}  // namespace korvex::app
