// The publisher's signed statement beside each feed that publish, rollout and refresh-feeds
// write (records/feed_statement.hpp): made here, with the private key at hand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "errors/refusal.hpp"
#include "records/feed.hpp"
#include "release/signing_key.hpp"

namespace korvex::release {

// Seven days: a kit that meets a statement older than this refuses the feed as stale. Long
// enough that a daily re-signing job may fail several days running before any
// installation notices; short enough that a host that freezes a feed (a halt withheld, a
// fixed release kept back) is found out within a week.
inline constexpr std::uint64_t kDefaultFeedLifetimeSeconds = 7 * 24 * 60 * 60;

struct FeedSigning {
  SigningKey key;
  std::uint64_t lifetime_seconds = kDefaultFeedLifetimeSeconds;
};

// What a statement says, apart from its times and sequence.
struct FeedDecision {
  std::string channel;
  std::string version;  // of the release the envelope carries
  std::uint32_t rollout_percent = kFullRollout;
  bool withdrawn = false;
  // Of the release's notes beside the feed; none for a release published without notes.
  std::optional<std::string> notes_sha256;

  friend bool operator==(const FeedDecision&, const FeedDecision&) = default;
};

// What `statement` says, apart from its times and sequence.
[[nodiscard]] FeedDecision decision_of(const FeedStatement& statement);

// A lifetime such as "7d", "12h", "30m" or "90s": a whole number of at least 1 and one unit
// letter, at most ten years. Nothing for any other text.
[[nodiscard]] std::optional<std::uint64_t> parse_feed_lifetime(std::wstring_view text);

// The `--private` and `--expires-in` of a command that writes feeds: the key read as sign
// reads it, the lifetime by parse_feed_lifetime or the default.
[[nodiscard]] RefusalOr<FeedSigning> feed_signing(const std::wstring& private_path,
                                                  const std::optional<std::wstring>& expires_in);

// The statement of a feed already in the site, verified with the signing key; none for a
// plain envelope. A statement that does not verify, or whose envelope is not the feed's,
// is refused, naming `shown_path`.
[[nodiscard]] RefusalOr<std::optional<FeedStatement>> feed_statement_of(
    const Feed& feed, const FeedSigning& signing, std::string_view shown_path);

// The feed text of `envelope_text` with a statement of `decision` issued now, expiring
// after the lifetime, its sequence above that of `previous` (the statement of the feed it
// replaces, if any) and never below the seconds since 1970, so that a site whose feeds were
// lost still outruns what kits have recorded.
struct SignedFeed {
  std::string text;
  FeedStatement statement;
};
[[nodiscard]] RefusalOr<SignedFeed> signed_feed_text(std::string_view envelope_text,
                                                     const FeedDecision& decision,
                                                     const FeedSigning& signing,
                                                     const std::optional<FeedStatement>& previous);

// The feed `present` as it stands when its statement `previous` already says `decision`
// with at least half of the lifetime left, so that a run that changes nothing leaves the
// feed's bytes (and its time) as they are; else the feed signed anew, as signed_feed_text.
[[nodiscard]] RefusalOr<SignedFeed> kept_or_signed_feed(
    const Feed& present, const FeedDecision& decision, const FeedSigning& signing,
    const std::optional<FeedStatement>& previous);

// "expires 2027-01-11T14:00:00Z, sequence 1798984800": for the lines of the commands.
[[nodiscard]] std::string statement_summary(const FeedStatement& statement);

}  // namespace korvex::release
