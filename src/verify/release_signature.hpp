// ECDSA P-256 verification of a release signature with the publisher key, through the
// Windows cryptography API (CNG).
#pragma once

#include <cstdint>
#include <span>

#include "errors/update_error.hpp"
#include "verify/publisher_key.hpp"

namespace korvex {

// Verifies `signature` (r then s, 32 bytes each, big-endian) over the SHA-256 digest of
// `signed_bytes` with `key`. Every failure carries verification_failed.
[[nodiscard]] Status verify_release_signature(std::span<const std::uint8_t> signed_bytes,
                                              std::span<const std::uint8_t> signature,
                                              const PublisherKey& key);

}  // namespace korvex
