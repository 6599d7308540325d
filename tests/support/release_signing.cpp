#include "support/release_signing.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/unique_handle.hpp"  // with windows.h and bcrypt.h
#include "records/json_decoder.hpp"
#include "support/windows_test_support.hpp"
#include "verify/base64url.hpp"

namespace korvex::test {
namespace {

using Coordinate = std::array<std::uint8_t, 32>;

constexpr const char* kReleaseUrl = "https://updates.korvex.example/releases/Korvex-1.2.3.exe";
constexpr const char* kPublishedAt = "2024-05-01T12:00:00Z";

platform::unique_bcrypt_algorithm open_provider(const wchar_t* algorithm) {
  BCRYPT_ALG_HANDLE raw = nullptr;
  const NTSTATUS status = BCryptOpenAlgorithmProvider(&raw, algorithm, nullptr, 0);
  EXPECT_TRUE(BCRYPT_SUCCESS(status)) << "BCryptOpenAlgorithmProvider: " << std::hex << status;
  return platform::unique_bcrypt_algorithm(BCRYPT_SUCCESS(status) ? raw : nullptr);
}

std::optional<Coordinate> coordinate(const JsonObject& jwk, std::string_view name) {
  const JsonValue* member = jwk.find(name);
  const auto* text = member == nullptr ? nullptr : std::get_if<std::string>(&member->value);
  if (text == nullptr) {
    ADD_FAILURE() << "the key has no string member " << name;
    return std::nullopt;
  }
  const auto bytes = decode_base64url(*text);
  if (!bytes || bytes->size() != 32) {
    ADD_FAILURE() << "the key's " << name << " is not 32 bytes of base64url";
    return std::nullopt;
  }
  Coordinate out;
  std::ranges::copy(*bytes, out.begin());
  return out;
}

// BCRYPT_ECCKEY_BLOB for ECCPRIVATEBLOB: the header, then X, Y and d.
Bytes private_key_blob(const SigningKey& key) {
  const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PRIVATE_P256_MAGIC, 32};
  Bytes blob(reinterpret_cast<const std::uint8_t*>(&header),
             reinterpret_cast<const std::uint8_t*>(&header) + sizeof header);
  blob.insert(blob.end(), key.x.begin(), key.x.end());
  blob.insert(blob.end(), key.y.begin(), key.y.end());
  blob.insert(blob.end(), key.d.begin(), key.d.end());
  return blob;
}

Bytes cng_sha256(std::span<const std::uint8_t> bytes) {
  const auto algorithm = open_provider(BCRYPT_SHA256_ALGORITHM);
  if (!algorithm) return {};
  Bytes digest(32);
  const NTSTATUS status = BCryptHash(algorithm.get(), nullptr, 0, const_cast<PUCHAR>(bytes.data()),
                                     static_cast<ULONG>(bytes.size()), digest.data(),
                                     static_cast<ULONG>(digest.size()));
  EXPECT_TRUE(BCRYPT_SUCCESS(status)) << "BCryptHash: " << std::hex << status;
  return BCRYPT_SUCCESS(status) ? digest : Bytes{};
}

}  // namespace

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string SigningKey::public_jwk() const {
  return R"({"kty":"EC","crv":"P-256","x":")" + encode_base64url(x) + R"(","y":")" +
         encode_base64url(y) + R"("})";
}

std::optional<SigningKey> signing_key_from_jwk(std::string_view text) {
  const auto value = decode_json_value(text);
  const auto* jwk = value ? std::get_if<JsonObject>(&value->value) : nullptr;
  if (jwk == nullptr) {
    ADD_FAILURE() << "the private key is not a JSON object";
    return std::nullopt;
  }
  const auto x = coordinate(*jwk, "x");
  const auto y = coordinate(*jwk, "y");
  const auto d = coordinate(*jwk, "d");
  if (!x || !y || !d) return std::nullopt;
  return SigningKey{*x, *y, *d};
}

std::optional<SigningKey> development_signing_key() {
  const auto text = read_file(host_path(KORVEX_FIXTURES_DIR "/development-publisher.private.jwk"));
  if (!text) {
    ADD_FAILURE() << "cannot read the development publisher's private key";
    return std::nullopt;
  }
  return signing_key_from_jwk(*text);
}

std::optional<SigningKey> generate_signing_key() {
  const auto algorithm = open_provider(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!algorithm) return std::nullopt;
  BCRYPT_KEY_HANDLE raw = nullptr;
  NTSTATUS status = BCryptGenerateKeyPair(algorithm.get(), &raw, 256, 0);
  if (!BCRYPT_SUCCESS(status)) {
    ADD_FAILURE() << "BCryptGenerateKeyPair: " << std::hex << status;
    return std::nullopt;
  }
  const platform::unique_bcrypt_key key(raw);
  status = BCryptFinalizeKeyPair(key.get(), 0);
  if (!BCRYPT_SUCCESS(status)) {
    ADD_FAILURE() << "BCryptFinalizeKeyPair: " << std::hex << status;
    return std::nullopt;
  }
  Bytes blob(sizeof(BCRYPT_ECCKEY_BLOB) + 3 * 32);
  ULONG size = 0;
  status = BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(),
                           static_cast<ULONG>(blob.size()), &size, 0);
  if (!BCRYPT_SUCCESS(status) || size != blob.size()) {
    ADD_FAILURE() << "BCryptExportKey: " << std::hex << status << ", " << std::dec << size
                  << " bytes";
    return std::nullopt;
  }
  SigningKey out;
  auto at = blob.begin() + sizeof(BCRYPT_ECCKEY_BLOB);
  std::copy_n(at, 32, out.x.begin());
  std::copy_n(at + 32, 32, out.y.begin());
  std::copy_n(at + 64, 32, out.d.begin());
  return out;
}

Bytes sign(const SigningKey& key, std::span<const std::uint8_t> bytes) {
  const auto algorithm = open_provider(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!algorithm) return {};
  Bytes blob = private_key_blob(key);
  BCRYPT_KEY_HANDLE raw = nullptr;
  NTSTATUS status = BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, &raw,
                                        blob.data(), static_cast<ULONG>(blob.size()), 0);
  if (!BCRYPT_SUCCESS(status)) {
    ADD_FAILURE() << "BCryptImportKeyPair: " << std::hex << status;
    return {};
  }
  const platform::unique_bcrypt_key private_key(raw);
  Bytes digest = cng_sha256(bytes);
  if (digest.empty()) return {};
  Bytes signature(64);
  ULONG size = 0;
  status =
      BCryptSignHash(private_key.get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                     signature.data(), static_cast<ULONG>(signature.size()), &size, 0);
  if (!BCRYPT_SUCCESS(status) || size != signature.size()) {
    ADD_FAILURE() << "BCryptSignHash: " << std::hex << status << ", " << std::dec << size
                  << " bytes";
    return {};
  }
  return signature;
}

std::string cng_sha256_hex(std::string_view bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : cng_sha256(bytes_of(bytes))) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xF]);
  }
  return hex;
}

Envelope signed_envelope(std::string_view payload, const SigningKey& key) {
  const Bytes payload_bytes = bytes_of(payload);
  return Envelope{"available", encode_base64url(payload_bytes),
                  encode_base64url(sign(key, payload_bytes))};
}

std::string envelope_json(const Envelope& envelope) {
  return R"({"status": )" + json_string(envelope.status) + R"(, "payload": )" +
         json_string(envelope.payload) + R"(, "signature": )" + json_string(envelope.signature) +
         "}";
}

ManifestText release_manifest_text(std::string_view executable) {
  ManifestText manifest;
  manifest.set("schema", "1")
      .set_string("channel", "stable")
      .set_string("platform", "windows-x64")
      .set_string("version", "1.2.3")
      .set_string("url", kReleaseUrl)
      .set("size", std::to_string(executable.size()))
      .set_string("sha256", cng_sha256_hex(executable))
      .set_string("published_at", kPublishedAt);
  return manifest;
}

Manifest release_manifest(std::string_view executable) {
  return Manifest{1,
                  "stable",
                  "windows-x64",
                  "1.2.3",
                  kReleaseUrl,
                  executable.size(),
                  cng_sha256_hex(executable),
                  kPublishedAt};
}

}  // namespace korvex::test
