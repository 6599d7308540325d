// How often the kit did its costly checks in this process: decoding an update envelope,
// opening its signature, and checking who may write the job folder. The tests hold one
// update to one of each; the counts decide nothing.
#pragma once

#include <cstdint>

namespace korvex::app {

struct CheckCounts {
  std::uint64_t envelopes_decoded = 0;
  std::uint64_t releases_opened = 0;
  std::uint64_t job_folders_checked = 0;
};

[[nodiscard]] CheckCounts check_counts();

void count_envelope_decoded();
void count_release_opened();
void count_job_folder_checked();

}  // namespace korvex::app
