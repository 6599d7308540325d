#include "verify/key_fingerprint.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

#include "verify/base64url.hpp"
#include "verify/sha256.hpp"

namespace korvex {
namespace {

constexpr std::size_t kShortDigits = 16;

}  // namespace

std::string key_fingerprint(const PublisherKey& key) {
  // The required members of an EC key in the order of their names, without blanks.
  const std::string canonical = R"({"crv":"P-256","kty":"EC","x":")" + encode_base64url(key.x) +
                                R"(","y":")" + encode_base64url(key.y) + R"("})";
  return sha256_hex(
      sha256(std::span(reinterpret_cast<const std::uint8_t*>(canonical.data()), canonical.size())));
}

std::string short_key_fingerprint(const PublisherKey& key) {
  return key_fingerprint(key).substr(0, kShortDigits);
}

}  // namespace korvex
