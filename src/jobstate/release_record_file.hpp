// The record of failed releases in the job folder, korvex-kit-releases.json, written only
// by the kit and only through a temporary file renamed into place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/job_folder.hpp"
#include "errors/refusal.hpp"
#include "jobstate/release_record.hpp"
#include "records/records.hpp"

namespace korvex::app {

struct RecordedRelease {
  std::string version;
  std::string sha256;
  ReleaseFailures failures;
};

// The release of a hand-over and the Korvex.exe it is to replace: enough to tell, when the
// updater ended without recording a result, whether Korvex.exe became that release.
struct HandOverTarget {
  std::string version;
  std::string sha256;
  std::uint64_t size = 0;
  std::string target_exe;  // as the job names it

  friend bool operator==(const HandOverTarget&, const HandOverTarget&) = default;
};

struct ReleaseRecord {
  std::vector<RecordedRelease> releases;
  // The release of the last hand-over, until its outcome is recorded.
  std::optional<RecordedRelease> handed_over;
  // The last hand-over, kept after its outcome is recorded.
  std::optional<HandOverTarget> last_hand_over;
  // When the updater recorded that the last hand-over installed its release (the write
  // time of update-result.json, in system time ticks), until an application started after
  // it has given its version: a release whose executable runs as another version would be
  // offered, and installed, again at every start.
  std::optional<std::uint64_t> installed_at;
};

// Whether Korvex.exe at the target of the last hand-over in the record is its release
// (the signed size and SHA-256); none when Korvex.exe cannot be read.
[[nodiscard]] std::optional<bool> hand_over_installed(const HandOverTarget& hand_over);

// The last hand-over in the record in the job folder; none without a record or one.
[[nodiscard]] std::optional<HandOverTarget> recorded_last_hand_over(const JobFolder& folder);

// The record, with the outcome of the last hand-over entered once the updater has ended
// (and written back then). A record that cannot be read as the kit writes it counts as
// empty: it only keeps failures from repeating, and holding to a damaged one could refuse
// a release for good. `claimed`: the caller holds the claim of the folder (the marker names
// it), so the updater of the last hand-over has ended. `running_version`: the version of
// the running application, which settles an installed release not yet confirmed
// (enter_running_version).
[[nodiscard]] RefusalOr<ReleaseRecord> settled_release_record(
    const JobFolder& folder, bool claimed = false,
    const std::optional<std::string>& running_version = std::nullopt);

// When the last hand-over installed a release that no application started since has
// confirmed, and this process started after the install (no earlier than the result was
// written), while Korvex.exe is still that
// release: a version other than the release's is entered as a failure that recurs
// ("Release 9.9.9 was installed but runs as 2.4.0"), since the release would otherwise be
// seen as newer, and installed, at every start. Returns whether the record changed. A
// process started before the install runs the old executable and tells nothing.
[[nodiscard]] bool enter_running_version(ReleaseRecord& record, std::string_view running_version);

[[nodiscard]] RefusalOr<void> write_release_record(const JobFolder& folder,
                                                   const ReleaseRecord& record);

// The failures of this release when its last one will recur, unless `retry` asks for it
// again: what check_failed_before refuses and check_for_update answers as failed before.
[[nodiscard]] const ReleaseFailures* lasting_failures(const ReleaseRecord& record,
                                                      const Manifest& release, bool retry);

// Refuses a release whose last failure will recur, unless `retry` asks for it.
[[nodiscard]] RefusalOr<void> check_failed_before(const ReleaseRecord& record,
                                                  const Manifest& release, bool retry);

}  // namespace korvex::app
