// The in-progress marker, update-in-progress in the job folder: the application writes it
// with the updater's process id and creation time before the updater runs, reads it to
// learn whether an update is under way, and the updater deletes it at the end of every run.
#pragma once

#include <cstdint>
#include <optional>

#include "contract/job_folder.hpp"
#include "platform/io_error.hpp"

namespace korvex {

struct UpdaterProcess {
  std::uint32_t id = 0;
  std::uint64_t created = 0;  // GetProcessTimes' creation time, in 100 ns since 1601

  friend bool operator==(const UpdaterProcess&, const UpdaterProcess&) = default;
};

// Writes the marker into the job folder, replacing one that is there.
[[nodiscard]] platform::IoResult<void> write_in_progress_marker(const JobFolder& folder,
                                                                const UpdaterProcess& updater);

// The updater that the marker names; none without a marker, and none for a marker of
// another tool or one cut short, which names no updater.
[[nodiscard]] platform::IoResult<std::optional<UpdaterProcess>> read_in_progress_marker(
    const JobFolder& folder);

// Deletes the marker, ignoring every error.
void clear_in_progress_marker(const JobFolder& folder);

}  // namespace korvex
