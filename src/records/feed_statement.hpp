// The feed statement: the publisher's signed word on what a channel's feed offers, so
// that a host, mirror or proxy can neither change the share, halt or un-halt a release,
// nor serve an old feed for ever. It stands in the feed beside the envelope it names:
//
//   {"envelope": {...}, "statement": {"payload": ..., "signature": ...}}
//
// The payload is the statement's JSON text in base64url, the signature ECDSA P-256 over
// the SHA-256 of those bytes with the publisher key: the scheme of the release manifest.
//
// A release published with notes has their SHA-256 in the statement, and the notes
// themselves beside the feed, so that a host can change neither unseen:
//
//   stable.json          the feed, whose statement holds "notes_sha256"
//   stable-notes.txt     the notes, UTF-8, at most kNotesSizeCap bytes
//
// The member is written only for a release with notes: a statement without it is the
// text that every kit reads, while a kit older than the member refuses a statement that
// holds it, as it refuses every member it does not know.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "records/json_decoder.hpp"

namespace korvex {

// The statement's first member, so that no other document signed with the same key (a
// release manifest) is ever read as a statement, nor a statement as one of them.
inline constexpr std::string_view kFeedStatementKind = "korvex-feed-statement";

// Every installation, in percent: the most that a statement offers, and what a plain
// envelope offers.
inline constexpr std::uint32_t kFullRollout = 100;

// The most that release notes may hold; a kit reads no more.
inline constexpr std::size_t kNotesSizeCap = 16 * 1024;

struct FeedStatement {
  std::string kind{kFeedStatementKind};
  std::string channel;          // the feed's channel: "stable" or "beta"
  std::string envelope_sha256;  // of the envelope's text as it stands in the feed, lower-case hex
  std::string version;          // the release the envelope carries
  std::uint32_t rollout_percent = kFullRollout;  // 0 (halted) to 100
  bool withdrawn = false;                        // no release is offered on the channel
  std::uint64_t issued_at = 0;                   // seconds since 1970-01-01 00:00:00 UTC
  std::uint64_t expires_at = 0;                  // the same; from then on the statement is stale
  // Grows with every statement of the channel; a kit refuses one below the newest it took.
  std::uint64_t sequence = 0;
  // Of the release's notes beside the feed, lower-case hex; none for a release without.
  std::optional<std::string> notes_sha256;

  friend bool operator==(const FeedStatement&, const FeedStatement&) = default;
};

// The statement as it stands in the feed: both in base64url, as in the envelope.
struct SignedStatement {
  std::string payload;
  std::string signature;

  friend bool operator==(const SignedStatement&, const SignedStatement&) = default;
};

// Decodes the statement's text with the strict decoder: every member required but
// `notes_sha256`, which is absent or a string, none unknown, `rollout_percent` at most 100.
[[nodiscard]] expected<FeedStatement, DecodeError> decode_feed_statement(std::string_view bytes);

// The statement's text on one line, its members in the order above; `notes_sha256` only
// when there is one.
[[nodiscard]] std::string render_feed_statement(const FeedStatement& statement);

// The notes beside the feed at `feed` (a URL or a file name that ends in ".json"):
// "{feed without .json}-notes.txt"; empty for a name that does not end so.
[[nodiscard]] std::string notes_name_beside(std::string_view feed);

// "YYYY-MM-DDTHH:MM:SSZ" of seconds since 1970-01-01 00:00:00 UTC.
[[nodiscard]] std::string utc_text_of_seconds(std::uint64_t seconds);

}  // namespace korvex
