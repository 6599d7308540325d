// Whether the updater would accept a downloaded release, asked while the application still
// runs: a refusal can be shown and the application keeps working, instead of exiting for
// an update that cannot succeed.
#pragma once

#include <optional>
#include <string>

#include "errors/refusal.hpp"
#include "records/records.hpp"

namespace korvex::app {

struct ReleaseCheck {
  std::string envelope_text;            // the update envelope exactly as it was received
  std::string downloaded_exe;           // absolute path of the downloaded executable
  std::string channel{kStableChannel};  // the channel the application follows
  // The running application's own version ("2.3.1"), required: a release that is not
  // newer is refused. The updater itself installs any signed release it is given, so a
  // check without it is refused too.
  std::optional<std::string> application_version = std::nullopt;
  // The job folder: a release whose last hand-over from it failed in a way that will recur
  // (korvex-kit-releases.json, see release_record.hpp) is refused unless `retry_failed`.
  std::optional<std::string> job_folder = std::nullopt;
  bool retry_failed = false;
};

// Refuses a check without the application's version (see application_version). Then the
// updater's own checks with the key built into it, in its order: the download's path
// is absolute; the envelope, its signature and the manifest's rules; the channel; the
// download's size, first two bytes and SHA-256. Returns the verified manifest, or the
// updater's refusal ("verification_failed: Release signature is not valid for this
// publisher."). An envelope text that is not one envelope is refused with "Invalid update
// envelope: " and the decoder's error, its position counted in that text. Then, when
// they are given, the application's version and the record of failed releases.
[[nodiscard]] RefusalOr<Manifest> check_release(const ReleaseCheck& release);

}  // namespace korvex::app
