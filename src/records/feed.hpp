// The feed: the document that an application downloads to learn of its channel's newest
// release. It is either the update envelope itself, offered to every installation, or
// the envelope beside a staged rollout that offers it to a share of them:
//
//   {"envelope": {"status": ..., "payload": ..., "signature": ...}, "rollout": {"percent": 50}}
//
// Only the envelope's payload is signed. The rollout is not: whoever controls the host
// can hold a release back or widen it, never offer one that the publisher did not sign.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "records/json_decoder.hpp"
#include "records/records.hpp"

namespace korvex {

// A plain envelope's share of installations, in percent.
inline constexpr std::uint32_t kFullRollout = 100;

struct Feed {
  // The envelope's JSON value exactly as it stands in the feed, from its first byte to its
  // last: the bytes that the publisher's tool wrote, for the application's update job.
  std::string envelope_text;
  Envelope envelope;                             // the same, decoded
  std::uint32_t rollout_percent = kFullRollout;  // 0 (halted) to 100

  friend bool operator==(const Feed&, const Feed&) = default;
};

// Decodes a feed with the strict decoder's syntax, rules and error texts, positioned in
// `bytes`. A top-level object whose first member is `envelope` or `rollout` is the
// wrapper: both members, nothing else; `rollout` holds `percent` alone, a whole number
// from 0 to 100 ("invalid value: integer `101`, expected a percentage from 0 to 100 at
// line 1 column 92"). Any other text is decoded as a plain envelope, a 100 % feed, and
// fails as decode_record<Envelope> fails on it.
[[nodiscard]] expected<Feed, DecodeError> decode_feed(std::string_view bytes);

// The feed that offers the envelope `envelope_text` (one JSON value) to `percent` of the
// installations: at 100 the envelope text alone, so that a reader of plain envelopes
// reads it too; below, the wrapper, its envelope byte for byte. Ends with a line feed.
[[nodiscard]] std::string render_feed(std::string_view envelope_text, std::uint32_t percent);

}  // namespace korvex
