// The publisher's P-256 private key: made, read and written as JWK text, and used to sign
// releases. Key generation, hashing for the signature and signing go through the Windows
// cryptography API (CNG); the updater itself only verifies.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "errors/update_error.hpp"
#include "verify/publisher_key.hpp"
#include "verify/sha256.hpp"

namespace korvex::release {

// r then s, 32 bytes each, big-endian: the form that the updater verifies.
using Signature = std::array<std::uint8_t, 64>;

// A key pair: the affine coordinates and the private scalar, 32 bytes each, big-endian.
struct SigningKey {
  std::array<std::uint8_t, 32> x{};
  std::array<std::uint8_t, 32> y{};
  std::array<std::uint8_t, 32> d{};

  [[nodiscard]] PublisherKey public_key() const { return {x, y}; }
  // {"kty":"EC","crv":"P-256","x":"...","y":"..."}: the text that the updater is built with.
  [[nodiscard]] std::string public_jwk() const;
  // The same with "d" after "y": the private JWK of RFC 7518 section 6.2.
  [[nodiscard]] std::string private_jwk() const;
};

// Reads a private JWK: kty, crv, x and y exactly as the updater reads its key text, then
// "d", a string of base64url that decodes to 32 bytes. Every failure carries invalid_key.
[[nodiscard]] Result<SigningKey> load_signing_key(std::string_view jwk_text);

// A new pair from CNG's random generator. A CNG failure carries invalid_key.
[[nodiscard]] Result<SigningKey> generate_signing_key();

// The SHA-256 of `bytes` computed by CNG, independently of the updater's own SHA-256.
[[nodiscard]] Result<Sha256Digest> cng_sha256(std::span<const std::uint8_t> bytes);

// The ECDSA signature over CNG's SHA-256 of `bytes`. A CNG failure, such as a private
// scalar that CNG refuses, carries invalid_key.
[[nodiscard]] Result<Signature> sign_bytes(const SigningKey& key,
                                           std::span<const std::uint8_t> bytes);

}  // namespace korvex::release
