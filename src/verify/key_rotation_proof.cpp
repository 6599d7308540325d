#include "verify/key_rotation_proof.hpp"

#include "platform/text.hpp"
#include "records/key_rotation.hpp"
#include "verify/base64url.hpp"
#include "verify/release_signature.hpp"

namespace korvex {
namespace {

constexpr std::size_t kSignatureSize = 64;

}  // namespace

RefusalOr<ProvenRotation> prove_key_rotation(std::string_view statement,
                                             const PublisherKey& new_key) {
  const auto decoded = decode_key_rotation(statement);
  if (!decoded) {
    return refuse("the key rotation statement cannot be read: " + decoded.error().text());
  }
  if (decoded->schema != kKeyRotationSchema) {
    return refuse("the key rotation statement has schema " + std::to_string(decoded->schema) +
                  ", not " + std::to_string(kKeyRotationSchema));
  }
  const auto from = fingerprint_named(decoded->from);
  if (!from) {
    return refuse(
        "the key rotation statement's from is not a fingerprint (64 lower-case hex "
        "digits)");
  }
  const KeyFingerprint to = key_fingerprint(new_key);
  if (decoded->to != to.sha256) {
    const auto named = fingerprint_named(decoded->to);
    return refuse("the key rotation statement is for key " +
                  (named ? named->described() : std::string("(not a fingerprint)")) +
                  ", not for key " + to.described());
  }
  const auto signature = decode_base64url(decoded->signature);
  const std::string signed_text = key_rotation_signed_text(decoded->from, decoded->to);
  if (!signature || signature->size() != kSignatureSize ||
      !verify_release_signature(platform::bytes_of(signed_text), *signature, new_key).has_value()) {
    return refuse("the key rotation statement is not signed with key " + to.described());
  }
  return ProvenRotation{*from, to};
}

RefusalOr<ProvenRotation> prove_key_rotation(std::string_view statement,
                                             const PublisherKey& old_key,
                                             const PublisherKey& new_key) {
  KORVEX_TRY_ASSIGN(ProvenRotation proven, prove_key_rotation(statement, new_key));
  const KeyFingerprint old_fingerprint = key_fingerprint(old_key);
  if (proven.from.sha256 != old_fingerprint.sha256) {
    return refuse("the key rotation statement is from key " + proven.from.described() +
                  ", not from key " + old_fingerprint.described());
  }
  return proven;
}

}  // namespace korvex
