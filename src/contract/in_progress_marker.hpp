// The in-progress marker, update-in-progress in the job folder: the application writes it
// with the updater's process id and creation time before the updater runs, reads it to
// learn whether an update is under way, and the updater deletes it at the end of every run.
// Before the updater is started, the application's hand-over claims the folder with a
// marker that names the handing-over process in the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contract/job_folder.hpp"

namespace korvex {

struct UpdaterProcess {
  std::uint32_t id = 0;
  std::uint64_t created = 0;  // GetProcessTimes' creation time, in 100 ns since 1601

  friend bool operator==(const UpdaterProcess&, const UpdaterProcess&) = default;
};

// The update in progress that a marker names.
struct MarkedUpdate {
  UpdaterProcess process;
  // The process that claimed the folder and is handing over, not yet the updater.
  bool handing_over = false;
};

// The marker's text naming the updater, or (`handing_over`) the process that claims the
// folder for a hand-over.
[[nodiscard]] std::string render_in_progress_marker(const UpdaterProcess& process,
                                                    bool handing_over = false);

// What a marker's text names; none for text in another form.
[[nodiscard]] std::optional<MarkedUpdate> decode_in_progress_marker(std::string_view bytes);

// Deletes the marker, ignoring every error.
void clear_in_progress_marker(const JobFolder& folder);

}  // namespace korvex
