// What the kit remembers of the releases that failed on this machine, so that a release
// that will fail again is not offered on every start, and one that failed for a passing
// reason can be tried again later rather than at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "errors/refusal.hpp"
#include "errors/update_error.hpp"

namespace korvex::app {

struct ReleaseFailures {
  // The status code of the last failure; none when the updater ran but recorded no
  // result (its standard error is then the message, when it wrote any).
  std::optional<StatusCode> code;
  std::string message;
  // The last failure will recur (a failed self-test, a refused release): the release check
  // refuses the release unless a retry is asked for. Otherwise the failure passes (the
  // application did not exit in time, a file was in use) and the application decides when
  // to try again from the count and the time.
  bool refused = false;
  std::uint32_t failure_count = 0;
  std::uint64_t last_failure = 0;  // system time, nanoseconds since 1970-01-01 UTC

  friend bool operator==(const ReleaseFailures&, const ReleaseFailures&) = default;
};

// The failures of the release with this version and SHA-256 (the verified manifest's) in
// the record in the job folder (an absolute path); none when it has not failed here. The
// outcome of the last hand-over is recorded first, once the updater has finished.
[[nodiscard]] RefusalOr<std::optional<ReleaseFailures>> release_failures(
    std::string_view job_folder, std::string_view version, std::string_view sha256);

}  // namespace korvex::app
