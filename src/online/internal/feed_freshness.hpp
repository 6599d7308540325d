// The kit's checks of the publisher's statement beside a feed's envelope, before anything
// of the feed is trusted.
#pragma once

#include <cstdint>
#include <string_view>

#include "contract/job_folder.hpp"
#include "errors/refusal.hpp"
#include "online/feed_freshness.hpp"
#include "records/feed.hpp"

namespace korvex::app {

// In this order: the statement verifies with the built-in key; it is for `channel`; it
// names the envelope's SHA-256; it has not expired at `now_seconds`; its sequence is not
// below the newest recorded for the channel in the folder. Each refusal names `feed_url`.
[[nodiscard]] RefusalOr<FeedStatement> check_feed_statement(
    const SignedStatement& statement, std::string_view envelope_text, std::string_view feed_url,
    std::string_view channel, const JobFolder& folder, std::uint64_t now_seconds);

// Records the statement, checked and found to name the release it carries, as the newest
// accepted for its channel, now.
[[nodiscard]] RefusalOr<FeedFreshness> record_feed_statement(const JobFolder& folder,
                                                             const FeedStatement& statement);

}  // namespace korvex::app
