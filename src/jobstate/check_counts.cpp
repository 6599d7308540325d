/*
 * Keeps three process-wide counters that several threads may raise at the same time without losing
 * a count.
 */
#include "jobstate/check_counts.hpp"

#include <atomic>

namespace korvex::app {
namespace {

std::atomic<std::uint64_t> envelopes_decoded{0};
std::atomic<std::uint64_t> releases_opened{0};
std::atomic<std::uint64_t> job_folders_checked{0};

}  // namespace

// Relaxed order keeps each count exact, but the three loads are no single snapshot: a count may
// rise between them.
CheckCounts check_counts() {
  return {envelopes_decoded.load(std::memory_order_relaxed),
          releases_opened.load(std::memory_order_relaxed),
          job_folders_checked.load(std::memory_order_relaxed)};
}

void count_envelope_decoded() { envelopes_decoded.fetch_add(1, std::memory_order_relaxed); }
void count_release_opened() { releases_opened.fetch_add(1, std::memory_order_relaxed); }
void count_job_folder_checked() { job_folders_checked.fetch_add(1, std::memory_order_relaxed); }

}  // namespace korvex::app
