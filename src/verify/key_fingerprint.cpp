#include "verify/key_fingerprint.hpp"

#include "platform/text.hpp"
#include "verify/base64url.hpp"
#include "verify/sha256.hpp"

// Defines kDevelopmentJwkBytes: keys/development-publisher.jwk and a terminating NUL.
#include "development_jwk.inc"

namespace korvex {

std::string KeyFingerprint::short_text() const { return sha256.substr(0, 16); }

std::string KeyFingerprint::described() const {
  return short_text() + (development_key ? " (the development key)" : "");
}

KeyFingerprint key_fingerprint(const PublisherKey& key) {
  // The required members in lexicographic order, without white space (RFC 7638, 3.2).
  const std::string canonical = R"({"crv":"P-256","kty":"EC","x":")" + encode_base64url(key.x) +
                                R"(","y":")" + encode_base64url(key.y) + R"("})";
  const auto digest = sha256(platform::bytes_of(canonical));
  const auto development = load_publisher_key_from(
      std::string_view(kDevelopmentJwkBytes, sizeof kDevelopmentJwkBytes - 1));
  return {sha256_hex(digest), development && *development == key};
}

}  // namespace korvex
