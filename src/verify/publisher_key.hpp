// The publisher's P-256 public key: built into the updater as JWK text and decoded anew
// for every verification.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "errors/update_error.hpp"

namespace korvex {

// The affine coordinates, 32 bytes each, big-endian.
struct PublisherKey {
  std::array<std::uint8_t, 32> x;
  std::array<std::uint8_t, 32> y;

  friend bool operator==(const PublisherKey&, const PublisherKey&) = default;
};

// The built-in key text, byte for byte the file that the build was configured with.
extern const std::string_view PUBLISHER_JWK;

// load_publisher_key_from(PUBLISHER_JWK).
[[nodiscard]] Result<PublisherKey> load_publisher_key();

// Decodes `jwk_text` as a PublicJwk (members beyond kty, crv, x and y are skipped), then
// requires kty "EC" and crv "P-256", decodes x and then y as base64url and requires 32
// bytes of each. Every failure carries invalid_key.
[[nodiscard]] Result<PublisherKey> load_publisher_key_from(std::string_view jwk_text);

}  // namespace korvex
