// What a person compares to tell two publisher keys apart: the key's fingerprint.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "verify/publisher_key.hpp"

namespace korvex {

struct KeyFingerprint {
  // The JWK thumbprint (RFC 7638): the SHA-256 of {"crv":"P-256","kty":"EC","x":...,"y":...}
  // with the coordinates in canonical base64url, as 64 lower-case hex digits. It depends on
  // the point alone, not on how the key file is laid out.
  std::string sha256;
  // The point of keys/development-publisher.jwk, whose private half is published.
  bool development_key = false;

  // The first 16 hex digits, for people: enough to tell keys apart at a glance, not to
  // trust one (the kit compares whole keys).
  [[nodiscard]] std::string short_text() const;
  // short_text(), and " (the development key)" for that key.
  [[nodiscard]] std::string described() const;

  friend bool operator==(const KeyFingerprint&, const KeyFingerprint&) = default;
};

[[nodiscard]] KeyFingerprint key_fingerprint(const PublisherKey& key);

// The fingerprint that `sha256` (64 lower-case hex digits) names, such as one that a key
// rotation statement names without its key; none for another text.
[[nodiscard]] std::optional<KeyFingerprint> fingerprint_named(std::string_view sha256);

}  // namespace korvex
