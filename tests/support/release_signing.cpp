#include "support/release_signing.hpp"

#include <gtest/gtest.h>

#include "records/key_rotation.hpp"
#include "release/release_documents.hpp"
#include "support/windows_test_support.hpp"
#include "verify/base64url.hpp"
#include "verify/key_fingerprint.hpp"
#include "verify/publisher_key.hpp"
#include "verify/sha256.hpp"

namespace korvex::test {

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::optional<SigningKey> signing_key_from_jwk(std::string_view text) {
  auto key = release::load_signing_key(text);
  if (!key) {
    ADD_FAILURE() << "not a private key: " << key.error().message;
    return std::nullopt;
  }
  return *key;
}

namespace {

std::wstring development_private_key_file() {
  return host_path(KORVEX_FIXTURES_DIR "/development-publisher.private.jwk");
}

}  // namespace

std::optional<SigningKey> development_signing_key() {
  const auto text = read_file(development_private_key_file());
  if (!text) {
    ADD_FAILURE() << "cannot read the development publisher's private key";
    return std::nullopt;
  }
  return signing_key_from_jwk(*text);
}

std::optional<SigningKey> rotation_signing_key() {
  const auto text =
      read_file(host_path(KORVEX_FIXTURES_DIR "/rotation-test-publisher.private.jwk"));
  if (!text) {
    ADD_FAILURE() << "cannot read the rotation's test key";
    return std::nullopt;
  }
  return signing_key_from_jwk(*text);
}

std::string key_rotation_statement(const PublisherKey& from, const PublisherKey& to,
                                   const SigningKey& signer) {
  const std::string from_text = key_fingerprint(from).sha256;
  const std::string to_text = key_fingerprint(to).sha256;
  const Bytes signature = sign(signer, bytes_of(key_rotation_signed_text(from_text, to_text)));
  return render_key_rotation({kKeyRotationSchema, from_text, to_text, encode_base64url(signature)});
}

void copy_development_private_key(const std::wstring& path) {
  copy_file(development_private_key_file(), path);
}

std::optional<SigningKey> generate_signing_key() {
  auto key = release::generate_signing_key();
  if (!key) {
    ADD_FAILURE() << key.error().message;
    return std::nullopt;
  }
  return *key;
}

Bytes swapped_halves(const Bytes& signature) {
  constexpr std::ptrdiff_t kR = 32;  // r, then s
  Bytes out(signature.begin() + kR, signature.end());
  out.insert(out.end(), signature.begin(), signature.begin() + kR);
  return out;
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

ManifestText manifest_text(const Manifest& manifest) {
  ManifestText text;
  text.set("schema", std::to_string(manifest.schema))
      .set_string("channel", manifest.channel)
      .set_string("platform", manifest.platform)
      .set_string("version", manifest.version)
      .set_string("url", manifest.url)
      .set("size", std::to_string(manifest.size))
      .set_string("sha256", manifest.sha256)
      .set_string("published_at", manifest.published_at);
  return text;
}

Manifest release_manifest(std::string_view executable) {
  return valid_manifest(executable.size(), cng_sha256_hex(executable));
}

ManifestText release_manifest_text(std::string_view executable) {
  return manifest_text(release_manifest(executable));
}

bool built_with_development_key() {
  const auto key = development_signing_key();
  const auto built_in = load_publisher_key();
  return key && built_in && *built_in == key->public_key();
}

Envelope SignedRelease::envelope() const {
  return Envelope{"available", encode_base64url(bytes_of(payload)), encode_base64url(signature)};
}

SignedRelease sign_release(const std::wstring& executable, std::string_view version) {
  const auto bytes = read_file(executable);
  const auto key = development_signing_key();
  EXPECT_TRUE(bytes.has_value()) << "cannot read " << utf8(executable);
  if (!bytes || !key) return {};
  SignedRelease release;
  release.payload = release_manifest_text(*bytes).set_string("version", version).text();
  release.signature = sign(*key, bytes_of(release.payload));
  return release;
}

JobText job_for(const Installation& installation, const SignedRelease& release) {
  return installation.job().set("envelope", envelope_json(release.envelope()));
}

}  // namespace korvex::test
