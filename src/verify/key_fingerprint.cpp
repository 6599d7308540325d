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

namespace {

// The required members in lexicographic order, without white space (RFC 7638, 3.2).
std::string thumbprint_hex(const PublisherKey& key) {
  const std::string canonical = R"({"crv":"P-256","kty":"EC","x":")" + encode_base64url(key.x) +
                                R"(","y":")" + encode_base64url(key.y) + R"("})";
  return sha256_hex(sha256(platform::bytes_of(canonical)));
}

Result<PublisherKey> development_key() {
  return load_publisher_key_from(
      std::string_view(kDevelopmentJwkBytes, sizeof kDevelopmentJwkBytes - 1));
}

}  // namespace

KeyFingerprint key_fingerprint(const PublisherKey& key) {
  const auto development = development_key();
  return {thumbprint_hex(key), development && *development == key};
}

std::optional<KeyFingerprint> fingerprint_named(std::string_view sha256) {
  constexpr std::size_t kHexDigits = 64;
  if (sha256.size() != kHexDigits ||
      sha256.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
    return std::nullopt;
  }
  const auto development = development_key();
  return KeyFingerprint{std::string(sha256), development && thumbprint_hex(*development) == sha256};
}

}  // namespace korvex
