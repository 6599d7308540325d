// The feed: the document that an application downloads to learn of its channel's newest
// release. korvex-release publish writes the envelope beside the publisher's signed
// statement of what the feed offers (records/feed_statement.hpp):
//
//   {"envelope": {"status": ..., "payload": ..., "signature": ...},
//    "statement": {"payload": ..., "signature": ...}}
//
// The plain update envelope as sign writes it is a feed too, but one without a statement:
// whoever controls the host could hold it back or serve it for ever, so the kit takes it
// only when the application asks for that.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "records/feed_statement.hpp"
#include "records/json_decoder.hpp"
#include "records/records.hpp"

namespace korvex {

struct Feed {
  // The envelope's JSON value exactly as it stands in the feed, from its first byte to its
  // last: the bytes that the publisher's tool wrote, for the application's update job.
  std::string envelope_text;
  Envelope envelope;  // the same, decoded
  // The publisher's statement beside it, still to be verified; none in a plain envelope.
  std::optional<SignedStatement> statement;

  friend bool operator==(const Feed&, const Feed&) = default;
};

// Decodes a feed with the strict decoder's syntax, rules and error texts, positioned in
// `bytes`. A top-level object whose first member is `envelope` or `statement` is the
// wrapper: both members, nothing else; `statement` holds `payload` and `signature`, both
// strings. Any other text is decoded as a plain envelope and fails as
// decode_record<Envelope> fails on it.
[[nodiscard]] expected<Feed, DecodeError> decode_feed(std::string_view bytes);

// The feed of the envelope `envelope_text` (one JSON value) beside `statement`, the
// envelope byte for byte. Ends with a line feed.
[[nodiscard]] std::string render_feed(std::string_view envelope_text,
                                      const SignedStatement& statement);

}  // namespace korvex
