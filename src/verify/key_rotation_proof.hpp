// The check of a key rotation statement (records/key_rotation.hpp) with the new key, by
// the same ECDSA P-256 verification as a release's signature.
#pragma once

#include <string_view>

#include "errors/refusal.hpp"
#include "verify/key_fingerprint.hpp"
#include "verify/publisher_key.hpp"

namespace korvex {

// What a statement that verified says: the old key, named by its fingerprint alone, and
// the new key that signed it.
struct ProvenRotation {
  KeyFingerprint from;
  KeyFingerprint to;
};

// Decodes `statement` and requires schema 1, a `from` of 64 lower-case hex digits, `to`
// the fingerprint of `new_key` and a signature by `new_key` over
// key_rotation_signed_text. The refusal is a line without a status code, such as "the
// key rotation statement is not signed with key f095573ab71c0893".
[[nodiscard]] RefusalOr<ProvenRotation> prove_key_rotation(std::string_view statement,
                                                           const PublisherKey& new_key);

// prove_key_rotation, and its `from` must be the fingerprint of `old_key`.
[[nodiscard]] RefusalOr<ProvenRotation> prove_key_rotation(std::string_view statement,
                                                           const PublisherKey& old_key,
                                                           const PublisherKey& new_key);

}  // namespace korvex
