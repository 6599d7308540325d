// Signed releases for the tests: P-256 private keys (the development publisher's and fresh
// ones), ECDSA signatures made through CNG by the release tool's signing code, envelopes,
// manifests, and releases of executables that tests sign themselves so that they can
// change any byte of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/update_error.hpp"
#include "records/records.hpp"
#include "release/signing_key.hpp"
#include "support/installation.hpp"
#include "support/manifests.hpp"

namespace korvex::test {

using Bytes = std::vector<std::uint8_t>;

// A manifest's members in order as raw JSON values: the same builder as a job file's.
using ManifestText = JobText;

[[nodiscard]] Bytes bytes_of(std::string_view text);

// A P-256 key pair: the release tool's own (release/signing_key.hpp).
using SigningKey = release::SigningKey;

// Reads {"kty":"EC","crv":"P-256","x":...,"y":...,"d":...}. A text that is not such a key
// fails the running test and gives nothing.
[[nodiscard]] std::optional<SigningKey> signing_key_from_jwk(std::string_view text);
// The private half of keys/development-publisher.jwk, from the fixtures folder.
[[nodiscard]] std::optional<SigningKey> development_signing_key();
// The same private key's JWK file copied to `path`, for the release tool's --private.
void copy_development_private_key(const std::wstring& path);
// A fresh key pair made by CNG.
[[nodiscard]] std::optional<SigningKey> generate_signing_key();

// The 64-byte ECDSA signature, r then s, over the SHA-256 of `bytes` (hashed by CNG, not
// by the updater's own SHA-256). A CNG failure fails the running test and gives no bytes.
[[nodiscard]] Bytes sign(const SigningKey& key, std::span<const std::uint8_t> bytes);

// The signature with r and s in each other's place: the same numbers, but not a signature
// that verifies.
[[nodiscard]] Bytes swapped_halves(const Bytes& signature);

// How the updater refuses a signature that is not the publisher's.
inline const UpdateError kNotValid{StatusCode::verification_failed,
                                   "Release signature is not valid for this publisher."};

// The SHA-256 of `bytes` as 64 lower-case hex digits, computed by CNG.
[[nodiscard]] std::string cng_sha256_hex(std::string_view bytes);

// An "available" envelope: `payload` and its signature by `key`, both in base64url.
[[nodiscard]] Envelope signed_envelope(std::string_view payload, const SigningKey& key);
// The envelope as the JSON object of a job's `envelope` member.
[[nodiscard]] std::string envelope_json(const Envelope& envelope);

// A manifest's members in order, as the release tool writes them.
[[nodiscard]] ManifestText manifest_text(const Manifest& manifest);

// The valid manifest (support/manifests.hpp) of a release whose executable holds
// `executable`, its SHA-256 computed by CNG.
[[nodiscard]] Manifest release_manifest(std::string_view executable);
// The same manifest as members; tests change or remove them.
[[nodiscard]] ManifestText release_manifest_text(std::string_view executable);

// Whether the updater under test trusts the development publisher, whose private half
// signs the test releases; without it no test release can be verified, and a test that
// needs one skips with kNoDevelopmentKey.
[[nodiscard]] bool built_with_development_key();
inline constexpr const char* kNoDevelopmentKey =
    "this build's publisher key is not the development key, whose private half signs the "
    "test releases";

// The private half of tests/fixtures/rotation-test-publisher.jwk, the rotation's test key.
[[nodiscard]] std::optional<SigningKey> rotation_signing_key();

// A key rotation statement from the key `from` to the key `to`, signed by `signer`: by `to`
// itself for a statement that proves the rotation.
[[nodiscard]] std::string key_rotation_statement(const PublisherKey& from, const PublisherKey& to,
                                                 const SigningKey& signer);

// The manifest text of a release of an executable with a version, and its signature by
// the development publisher, as the bytes they are before base64url.
struct SignedRelease {
  std::string payload;
  Bytes signature;

  [[nodiscard]] Envelope envelope() const;
};

// Signs a release of the file at `executable` as it is now; an unreadable file or a key
// that cannot be loaded fails the running test.
[[nodiscard]] SignedRelease sign_release(const std::wstring& executable,
                                         std::string_view version = "2.0.0");

// The installation's job with the release's envelope.
[[nodiscard]] JobText job_for(const Installation& installation, const SignedRelease& release);

}  // namespace korvex::test
