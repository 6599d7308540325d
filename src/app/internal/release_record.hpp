// The record of failed releases in the job folder, korvex-kit-releases.json, written only
// by the kit and only through a temporary file renamed into place.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/release_record.hpp"
#include "contract/job_folder.hpp"
#include "errors/refusal.hpp"
#include "records/records.hpp"

namespace korvex::app {

struct RecordedRelease {
  std::string version;
  std::string sha256;
  ReleaseFailures failures;
};

struct ReleaseRecord {
  std::vector<RecordedRelease> releases;
  // The release of the last hand-over, until its outcome is recorded.
  std::optional<RecordedRelease> handed_over;
};

// The record, with the outcome of the last hand-over entered once the updater has ended
// (and written back then). A record that cannot be read as the kit writes it counts as
// empty: it only keeps failures from repeating, and holding to a damaged one could refuse
// a release for good. `claimed`: the caller holds the claim of the folder (the marker names
// it), so the updater of the last hand-over has ended.
[[nodiscard]] RefusalOr<ReleaseRecord> settled_release_record(const JobFolder& folder,
                                                              bool claimed = false);

[[nodiscard]] RefusalOr<void> write_release_record(const JobFolder& folder,
                                                   const ReleaseRecord& record);

// The failures recorded for this release, if any.
[[nodiscard]] const ReleaseFailures* failures_of(const ReleaseRecord& record,
                                                 const Manifest& release);

// Refuses a release whose last failure will recur, unless `retry` asks for it.
[[nodiscard]] RefusalOr<void> check_failed_before(const ReleaseRecord& record,
                                                  const Manifest& release, bool retry);

}  // namespace korvex::app
