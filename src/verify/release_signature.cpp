#include "verify/release_signature.hpp"

#include <algorithm>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/unique_bcrypt.hpp"
#include "verify/sha256.hpp"

namespace korvex {
namespace {

// BCRYPT_ECCKEY_BLOB followed by X and Y.
std::vector<std::uint8_t> public_key_blob(const PublisherKey& key) {
  const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, sizeof key.x};
  std::vector<std::uint8_t> blob(sizeof header + key.x.size() + key.y.size());
  const auto* header_bytes = reinterpret_cast<const std::uint8_t*>(&header);
  auto out = std::copy(header_bytes, header_bytes + sizeof header, blob.begin());
  out = std::ranges::copy(key.x, out).out;
  std::ranges::copy(key.y, out);
  return blob;
}

}  // namespace

Status verify_release_signature(std::span<const std::uint8_t> signed_bytes,
                                std::span<const std::uint8_t> signature, const PublisherKey& key) {
  platform::unique_bcrypt_algorithm algorithm;
  NTSTATUS status =
      BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
  if (!BCRYPT_SUCCESS(status)) {
    return fail(StatusCode::verification_failed,
                "Windows cryptography provider failed: " + platform::ntstatus_text(status));
  }

  std::vector<std::uint8_t> blob = public_key_blob(key);
  platform::unique_bcrypt_key public_key;
  status = BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, public_key.put(),
                               blob.data(), static_cast<ULONG>(blob.size()), 0);
  if (!BCRYPT_SUCCESS(status)) {
    return fail(StatusCode::verification_failed,
                "Publisher key import failed: " + platform::ntstatus_text(status));
  }

  // The digest is taken only once the key is known to be usable.
  Sha256Digest digest = sha256(signed_bytes);
  // CNG takes the signature through a non-const pointer.
  std::vector<std::uint8_t> signature_copy(signature.begin(), signature.end());
  status = BCryptVerifySignature(public_key.get(), nullptr, digest.data(),
                                 static_cast<ULONG>(digest.size()), signature_copy.data(),
                                 static_cast<ULONG>(signature_copy.size()), 0);
  if (!BCRYPT_SUCCESS(status)) {
    return fail(StatusCode::verification_failed,
                "Release signature is not valid for this publisher.");
  }
  return {};
}

}  // namespace korvex
