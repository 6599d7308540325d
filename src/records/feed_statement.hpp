// The feed statement: the publisher's signed word on what a channel's feed offers, so
// that a host, mirror or proxy can neither change the share, halt or un-halt a release,
// nor serve an old feed for ever. It stands in the feed beside the envelope it names:
//
//   {"envelope": {...}, "statement": {"payload": ..., "signature": ...}}
//
// The payload is the statement's JSON text in base64url, the signature ECDSA P-256 over
// the SHA-256 of those bytes with the publisher key: the scheme of the release manifest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "records/json_decoder.hpp"

namespace korvex {

// The statement's first member, so that no other document signed with the same key (a
// release manifest) is ever read as a statement, nor a statement as one of them.
inline constexpr std::string_view kFeedStatementKind = "korvex-feed-statement";

struct FeedStatement {
  std::string kind{kFeedStatementKind};
  std::string channel;          // the feed's channel: "stable" or "beta"
  std::string envelope_sha256;  // of the envelope's text as it stands in the feed, lower-case hex
  std::string version;          // the release the envelope carries
  std::uint32_t rollout_percent = 100;  // 0 (halted) to 100
  bool withdrawn = false;               // no release is offered on the channel
  std::uint64_t issued_at = 0;          // seconds since 1970-01-01 00:00:00 UTC
  std::uint64_t expires_at = 0;         // the same; from then on the statement is stale
  // Grows with every statement of the channel; a kit refuses one below the newest it took.
  std::uint64_t sequence = 0;

  friend bool operator==(const FeedStatement&, const FeedStatement&) = default;
};

// The statement as it stands in the feed: both in base64url, as in the envelope.
struct SignedStatement {
  std::string payload;
  std::string signature;

  friend bool operator==(const SignedStatement&, const SignedStatement&) = default;
};

// Decodes the statement's text with the strict decoder: every member required, none
// unknown, `rollout_percent` at most 100.
[[nodiscard]] expected<FeedStatement, DecodeError> decode_feed_statement(std::string_view bytes);

// The statement's text on one line, its members in the order above.
[[nodiscard]] std::string render_feed_statement(const FeedStatement& statement);

// "YYYY-MM-DDTHH:MM:SSZ" of seconds since 1970-01-01 00:00:00 UTC.
[[nodiscard]] std::string utc_text_of_seconds(std::uint64_t seconds);

}  // namespace korvex
