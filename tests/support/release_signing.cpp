#include "support/release_signing.hpp"

#include <gtest/gtest.h>

#include "release/release_documents.hpp"
#include "support/windows_test_support.hpp"
#include "verify/base64url.hpp"
#include "verify/sha256.hpp"

namespace korvex::test {
namespace {

constexpr const char* kReleaseUrl = "https://updates.korvex.example/releases/Korvex-1.2.3.exe";
constexpr const char* kPublishedAt = "2024-05-01T12:00:00Z";

}  // namespace

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::optional<SigningKey> signing_key_from_jwk(std::string_view text) {
  auto key = release::load_signing_key(text);
  if (!key) {
    ADD_FAILURE() << "not a private key: " << key.error().message;
    return std::nullopt;
  }
  return *key;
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
  auto key = release::generate_signing_key();
  if (!key) {
    ADD_FAILURE() << key.error().message;
    return std::nullopt;
  }
  return *key;
}

Bytes sign(const SigningKey& key, std::span<const std::uint8_t> bytes) {
  const auto signature = release::sign_bytes(key, bytes);
  if (!signature) {
    ADD_FAILURE() << signature.error().message;
    return {};
  }
  return Bytes(signature->begin(), signature->end());
}

std::string cng_sha256_hex(std::string_view bytes) {
  const auto digest = release::cng_sha256(bytes_of(bytes));
  if (!digest) {
    ADD_FAILURE() << digest.error().message;
    return {};
  }
  return sha256_hex(*digest);
}

Envelope signed_envelope(std::string_view payload, const SigningKey& key) {
  const Bytes payload_bytes = bytes_of(payload);
  return Envelope{"available", encode_base64url(payload_bytes),
                  encode_base64url(sign(key, payload_bytes))};
}

std::string envelope_json(const Envelope& envelope) { return release::envelope_text(envelope); }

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
