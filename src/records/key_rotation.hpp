// The key rotation statement: the publisher's word, signed with a new key, that it holds
// that key and that installations with the old one may take it. A release carries it
// beside the updater built with the new key (korvex_embed_updater in cmake/), so that the
// release's signature with the old key covers it too:
//
//   {"schema": 1, "from": "<old fingerprint>", "to": "<new fingerprint>", "signature": "..."}
//
// The fingerprints are whole JWK thumbprints (verify/key_fingerprint.hpp), 64 hex digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "records/json_decoder.hpp"

namespace korvex {

inline constexpr std::uint32_t kKeyRotationSchema = 1;

struct KeyRotation {
  std::uint32_t schema = 0;
  std::string from;
  std::string to;
  std::string signature;  // base64url of r then s, by the new key over the signed text

  friend bool operator==(const KeyRotation&, const KeyRotation&) = default;
};

// Decodes a statement with the strict decoder's syntax and error texts; every member is
// required and no other is taken.
[[nodiscard]] expected<KeyRotation, DecodeError> decode_key_rotation(std::string_view bytes);

// The statement as a file holds it, ending with a line feed.
[[nodiscard]] std::string render_key_rotation(const KeyRotation& statement);

// The bytes that the new key signs. They do not begin with `{`, so no signature over them
// can pass for one over a manifest or any other JSON document that the key signs.
[[nodiscard]] std::string key_rotation_signed_text(std::string_view from, std::string_view to);

}  // namespace korvex
