// Signed releases for the tests: P-256 private keys (the development publisher's and fresh
// ones), ECDSA signatures made through CNG by the release tool's signing code, envelopes
// and manifests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.hpp"
#include "release/signing_key.hpp"
#include "support/installation.hpp"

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
// A fresh key pair made by CNG.
[[nodiscard]] std::optional<SigningKey> generate_signing_key();

// The 64-byte ECDSA signature, r then s, over the SHA-256 of `bytes` (hashed by CNG, not
// by the updater's own SHA-256). A CNG failure fails the running test and gives no bytes.
[[nodiscard]] Bytes sign(const SigningKey& key, std::span<const std::uint8_t> bytes);

// The SHA-256 of `bytes` as 64 lower-case hex digits, computed by CNG.
[[nodiscard]] std::string cng_sha256_hex(std::string_view bytes);

// An "available" envelope: `payload` and its signature by `key`, both in base64url.
[[nodiscard]] Envelope signed_envelope(std::string_view payload, const SigningKey& key);
// The envelope as the JSON object of a job's `envelope` member.
[[nodiscard]] std::string envelope_json(const Envelope& envelope);

// The members of a valid manifest for a release whose executable holds `executable`:
// schema 1, channel "stable", platform "windows-x64", version "1.2.3", an https URL, the
// executable's size and SHA-256, and a publication time. Tests change or remove members.
[[nodiscard]] ManifestText release_manifest_text(std::string_view executable);
// The same manifest as a record.
[[nodiscard]] Manifest release_manifest(std::string_view executable);

}  // namespace korvex::test
