#include "release/signing_key.hpp"

#include <algorithm>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/unique_bcrypt.hpp"
#include "records/json_decoder.hpp"
#include "verify/base64url.hpp"

namespace korvex::release {
namespace {

constexpr std::size_t kCoordinateSize = 32;

// The failure of a CNG call, named with its NTSTATUS in the updater's form.
unexpected<UpdateError> cng_failure(std::string_view call, NTSTATUS status) {
  return fail(StatusCode::invalid_key,
              std::string(call) + " failed: " + platform::ntstatus_text(status));
}

Result<platform::unique_bcrypt_algorithm> open_provider(const wchar_t* algorithm) {
  platform::unique_bcrypt_algorithm provider;
  const NTSTATUS status = BCryptOpenAlgorithmProvider(provider.put(), algorithm, nullptr, 0);
  if (!BCRYPT_SUCCESS(status)) return cng_failure("BCryptOpenAlgorithmProvider", status);
  return provider;
}

// BCRYPT_ECCKEY_BLOB for ECCPRIVATEBLOB: the header, then X, Y and d.
std::vector<std::uint8_t> private_key_blob(const SigningKey& key) {
  const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PRIVATE_P256_MAGIC, kCoordinateSize};
  const auto* header_bytes = reinterpret_cast<const std::uint8_t*>(&header);
  std::vector<std::uint8_t> blob(header_bytes, header_bytes + sizeof header);
  blob.insert(blob.end(), key.x.begin(), key.x.end());
  blob.insert(blob.end(), key.y.begin(), key.y.end());
  blob.insert(blob.end(), key.d.begin(), key.d.end());
  return blob;
}

}  // namespace

std::string SigningKey::public_jwk() const {
  return R"({"kty":"EC","crv":"P-256","x":")" + encode_base64url(x) + R"(","y":")" +
         encode_base64url(y) + R"("})";
}

std::string SigningKey::private_jwk() const {
  std::string text = public_jwk();
  text.pop_back();  // the closing brace
  return text + R"(,"d":")" + encode_base64url(d) + R"("})";
}

Result<SigningKey> load_signing_key(std::string_view jwk_text) {
  KORVEX_TRY_ASSIGN(const auto public_part, load_publisher_key_from(jwk_text));
  // The text decoded as a PublicJwk above: only its "d" can fail to decode now.
  const auto jwk = decode_record<PrivateJwk>(jwk_text);
  if (!jwk || !jwk->d) {
    return fail(StatusCode::invalid_key, "The key has no private member \"d\" (a string).");
  }
  KORVEX_TRY_ASSIGN_WITH(const auto d, decode_base64url(*jwk->d),
                         fail_with(StatusCode::invalid_key));
  if (d.size() != kCoordinateSize) {
    return fail(StatusCode::invalid_key, "Incorrect private key length.");
  }
  SigningKey key;
  key.x = public_part.x;
  key.y = public_part.y;
  std::ranges::copy(d, key.d.begin());
  return key;
}

Result<SigningKey> generate_signing_key() {
  KORVEX_TRY_ASSIGN(const auto algorithm, open_provider(BCRYPT_ECDSA_P256_ALGORITHM));
  platform::unique_bcrypt_key pair;
  NTSTATUS status = BCryptGenerateKeyPair(algorithm.get(), pair.put(), 256, 0);
  if (!BCRYPT_SUCCESS(status)) return cng_failure("BCryptGenerateKeyPair", status);
  status = BCryptFinalizeKeyPair(pair.get(), 0);
  if (!BCRYPT_SUCCESS(status)) return cng_failure("BCryptFinalizeKeyPair", status);

  std::vector<std::uint8_t> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 3 * kCoordinateSize);
  ULONG size = 0;
  status = BCryptExportKey(pair.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(),
                           static_cast<ULONG>(blob.size()), &size, 0);
  if (!BCRYPT_SUCCESS(status)) return cng_failure("BCryptExportKey", status);
  BCRYPT_ECCKEY_BLOB header{};
  std::copy_n(blob.begin(), sizeof header, reinterpret_cast<std::uint8_t*>(&header));
  if (size != blob.size() || header.dwMagic != BCRYPT_ECDSA_PRIVATE_P256_MAGIC ||
      header.cbKey != kCoordinateSize) {
    return fail(StatusCode::invalid_key, "BCryptExportKey gave an unexpected key blob.");
  }
  SigningKey key;
  const auto at = blob.begin() + sizeof header;
  std::copy_n(at, kCoordinateSize, key.x.begin());
  std::copy_n(at + kCoordinateSize, kCoordinateSize, key.y.begin());
  std::copy_n(at + 2 * kCoordinateSize, kCoordinateSize, key.d.begin());
  // The blob held the private scalar.
  SecureZeroMemory(blob.data(), blob.size());
  return key;
}

Result<Sha256Digest> cng_sha256(std::span<const std::uint8_t> bytes) {
  KORVEX_TRY_ASSIGN(const auto algorithm, open_provider(BCRYPT_SHA256_ALGORITHM));
  Sha256Digest digest{};
  // CNG takes the input through a non-const pointer and does not write it.
  const NTSTATUS status = BCryptHash(algorithm.get(), nullptr, 0, const_cast<PUCHAR>(bytes.data()),
                                     static_cast<ULONG>(bytes.size()), digest.data(),
                                     static_cast<ULONG>(digest.size()));
  if (!BCRYPT_SUCCESS(status)) return cng_failure("BCryptHash", status);
  return digest;
}

Result<Signature> sign_bytes(const SigningKey& key, std::span<const std::uint8_t> bytes) {
  KORVEX_TRY_ASSIGN(const auto algorithm, open_provider(BCRYPT_ECDSA_P256_ALGORITHM));
  std::vector<std::uint8_t> blob = private_key_blob(key);
  platform::unique_bcrypt_key private_key;
  const NTSTATUS imported =
      BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, private_key.put(),
                          blob.data(), static_cast<ULONG>(blob.size()), 0);
  SecureZeroMemory(blob.data(), blob.size());
  if (!BCRYPT_SUCCESS(imported)) return cng_failure("BCryptImportKeyPair", imported);

  KORVEX_TRY_ASSIGN(auto digest, cng_sha256(bytes));
  Signature signature{};
  ULONG size = 0;
  const NTSTATUS signed_status =
      BCryptSignHash(private_key.get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                     signature.data(), static_cast<ULONG>(signature.size()), &size, 0);
  if (!BCRYPT_SUCCESS(signed_status)) return cng_failure("BCryptSignHash", signed_status);
  if (size != signature.size()) {
    return fail(StatusCode::invalid_key, "BCryptSignHash gave a signature of unexpected size.");
  }
  return signature;
}

}  // namespace korvex::release
