// The kit's record of the feed statements it accepted, one per channel, in the job folder
// (korvex-kit-feeds.json): the newest sequence seen, so that a host cannot serve an older
// statement again, and when a fresh one was last accepted, so that an application can say
// "updates could not be checked for 30 days".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "errors/refusal.hpp"

namespace korvex::app {

struct FeedFreshness {
  std::uint64_t sequence = 0;     // of the newest statement accepted for the channel
  std::uint64_t expires_at = 0;   // its expiry: seconds since 1970-01-01 00:00:00 UTC
  std::uint64_t accepted_at = 0;  // when a fresh statement was last accepted: nanoseconds
                                  // since 1970-01-01 00:00:00 UTC

  friend bool operator==(const FeedFreshness&, const FeedFreshness&) = default;
};

// What the job folder (absolute) records for `channel`; none before the first statement
// accepted there.
[[nodiscard]] RefusalOr<std::optional<FeedFreshness>> last_fresh_feed(std::string_view job_folder,
                                                                      std::string_view channel);

}  // namespace korvex::app
