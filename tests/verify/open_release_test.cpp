#include "verify/open_release.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "records/json_decoder.hpp"
#include "support/printing.hpp"
#include "support/release_signing.hpp"
#include "verify/base64url.hpp"
#include "verify/publisher_key.hpp"

namespace korvex {
namespace {

using test::Bytes;
using test::bytes_of;
using test::SigningKey;

using test::kNotValid;
using test::swapped_halves;

Result<Manifest> refused(StatusCode code, std::string message) {
  return fail(code, std::move(message));
}

Envelope envelope(std::span<const std::uint8_t> payload, std::span<const std::uint8_t> signature) {
  return Envelope{"available", encode_base64url(payload), encode_base64url(signature)};
}

// The same r and s as an ASN.1 DER sequence of two integers, as other tools write them.
Bytes der_form(const Bytes& signature) {
  const auto integer = [](std::span<const std::uint8_t> value) {
    while (value.size() > 1 && value.front() == 0 && value[1] < 0x80) value = value.subspan(1);
    Bytes out{0x02};
    const bool pad = value.front() >= 0x80;
    out.push_back(static_cast<std::uint8_t>(value.size() + (pad ? 1 : 0)));
    if (pad) out.push_back(0);
    out.insert(out.end(), value.begin(), value.end());
    return out;
  };
  const Bytes r = integer(std::span(signature).first(32));
  const Bytes s = integer(std::span(signature).last(32));
  Bytes out{0x30, static_cast<std::uint8_t>(r.size() + s.size())};
  out.insert(out.end(), r.begin(), r.end());
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

Bytes with_bit_flipped(Bytes bytes, std::size_t bit) {
  bytes[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
  return bytes;
}

class OpenRelease : public testing::Test {
 protected:
  void SetUp() override {
    publisher_ = test::development_signing_key();
    other_ = test::generate_signing_key();
    ASSERT_TRUE(publisher_ && other_);
    const auto built_in = load_publisher_key();
    ASSERT_TRUE(built_in.has_value()) << built_in.error().message;
    if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  }

  Bytes sign(std::string_view text) const { return test::sign(*publisher_, bytes_of(text)); }
  Envelope signed_envelope(std::string_view text) const {
    return test::signed_envelope(text, *publisher_);
  }

  std::optional<SigningKey> publisher_;
  std::optional<SigningKey> other_;
};

TEST_F(OpenRelease, ChecksEnvelopeSignatureManifestAndChannelInOrder) {
  const std::string executable = "MZ release 1.2.3";
  const std::string manifest = test::release_manifest_text(executable).text();
  const Manifest expected = test::release_manifest(executable);
  Manifest beta = expected;
  beta.channel = "beta";
  const std::string beta_manifest =
      test::release_manifest_text(executable).set_string("channel", "beta").text();
  const Bytes manifest_bytes = bytes_of(manifest);
  const Bytes signature = sign(manifest);
  Bytes signature_65 = signature;
  signature_65.push_back(0);
  const std::string not_json = "Korvex 1.2.3";
  const std::string without_published_at =
      test::release_manifest_text(executable).remove("published_at").text();
  const std::string with_extra = test::release_manifest_text(executable).set("extra", "1").text();
  const std::string longest = manifest + std::string(8192 - manifest.size(), ' ');
  const std::string too_long = longest + " ";
  const auto status = [&](std::string text) {
    Envelope e = signed_envelope(manifest);
    e.status = text;
    e.payload = "*";  // the status is looked at before the payload
    return e;
  };

  struct Row {
    std::string name;
    Envelope envelope;
    std::string job_channel;
    Result<Manifest> expected;
  };
  const std::vector<Row> rows = {
      {"signed stable release, stable job", signed_envelope(manifest), "stable", expected},
      {"status Available", status("Available"), "stable",
       refused(StatusCode::invalid_manifest, "No available release in update envelope.")},
      {"empty status", status(""), "stable",
       refused(StatusCode::invalid_manifest, "No available release in update envelope.")},
      {"status with a trailing blank", status("available "), "stable",
       refused(StatusCode::invalid_manifest, "No available release in update envelope.")},
      {"payload with padding",
       Envelope{"available", encode_base64url(bytes_of("{}")) + "=", encode_base64url(sign("{}"))},
       "stable", refused(StatusCode::invalid_manifest, "Invalid base64url encoding.")},
      {"payload in the standard alphabet",
       Envelope{"available", "e30+", encode_base64url(signature)}, "stable",
       refused(StatusCode::invalid_manifest, "Invalid base64url encoding.")},
      {"payload not canonical", Envelope{"available", "e31", encode_base64url(signature)}, "stable",
       refused(StatusCode::invalid_manifest, "Non-canonical base64url encoding.")},
      {"signature with padding",
       Envelope{"available", encode_base64url(manifest_bytes), encode_base64url(signature) + "=="},
       "stable", refused(StatusCode::invalid_manifest, "Invalid base64url encoding.")},
      {"signature not canonical",
       Envelope{"available", encode_base64url(manifest_bytes),
                encode_base64url(signature).substr(0, 85) + "B"},
       "stable", refused(StatusCode::invalid_manifest, "Non-canonical base64url encoding.")},
      {"payload is decoded before the signature",
       Envelope{"available", "e31", encode_base64url(signature) + "="}, "stable",
       refused(StatusCode::invalid_manifest, "Non-canonical base64url encoding.")},
      {"signature of 63 bytes", envelope(manifest_bytes, std::span(signature).first(63)), "stable",
       refused(StatusCode::invalid_manifest, "Unexpected release signature or manifest size.")},
      {"signature of 65 bytes", envelope(manifest_bytes, signature_65), "stable",
       refused(StatusCode::invalid_manifest, "Unexpected release signature or manifest size.")},
      {"empty signature", envelope(manifest_bytes, Bytes{}), "stable",
       refused(StatusCode::invalid_manifest, "Unexpected release signature or manifest size.")},
      {"signature in DER form", envelope(manifest_bytes, der_form(signature)), "stable",
       refused(StatusCode::invalid_manifest, "Unexpected release signature or manifest size.")},
      {"signed payload of 8192 bytes", signed_envelope(longest), "stable", expected},
      {"signed payload of 8193 bytes", signed_envelope(too_long), "stable",
       refused(StatusCode::invalid_manifest, "Unexpected release signature or manifest size.")},
      {"one bit of the payload changed",
       envelope(with_bit_flipped(manifest_bytes, 8 * 20 + 3), signature), "stable",
       unexpected(kNotValid)},
      {"one bit of the signature changed",
       envelope(manifest_bytes, with_bit_flipped(signature, 77)), "stable", unexpected(kNotValid)},
      {"signed by another key", test::signed_envelope(manifest, *other_), "stable",
       unexpected(kNotValid)},
      {"r and s swapped", envelope(manifest_bytes, swapped_halves(signature)), "stable",
       unexpected(kNotValid)},
      {"signed text that is not JSON", signed_envelope(not_json), "stable",
       refused(StatusCode::invalid_manifest, "expected value at line 1 column 1")},
      {"the same text, not signed by the publisher", test::signed_envelope(not_json, *other_),
       "stable", unexpected(kNotValid)},
      {"signed manifest without published_at", signed_envelope(without_published_at), "stable",
       refused(StatusCode::invalid_manifest, "missing field `published_at` at line 9 column 1")},
      {"the same manifest, not signed by the publisher",
       test::signed_envelope(without_published_at, *other_), "stable", unexpected(kNotValid)},
      {"signed manifest with a member beyond the eight", signed_envelope(with_extra), "stable",
       refused(StatusCode::invalid_manifest,
               "unknown field `extra`, expected one of `schema`, `channel`, `platform`, "
               "`version`, `url`, `size`, `sha256`, `published_at` at line 10 column 9")},
      {"signed manifest of schema 2",
       signed_envelope(test::release_manifest_text(executable).set("schema", "2").text()), "stable",
       refused(StatusCode::invalid_manifest,
               "Release channel or platform does not match this updater.")},
      {"signed beta manifest over http, stable job",
       signed_envelope(test::release_manifest_text(executable)
                           .set_string("channel", "beta")
                           .set_string("url", "http://updates.korvex.example/Korvex.exe")
                           .text()),
       "stable", refused(StatusCode::invalid_manifest, "Release URL must use HTTPS.")},
      {"signed beta release, stable job", signed_envelope(beta_manifest), "stable",
       refused(StatusCode::invalid_job, "Beta updates require explicit opt-in.")},
      {"beta release not signed by the publisher, stable job",
       test::signed_envelope(beta_manifest, *other_), "stable", unexpected(kNotValid)},
      {"signed beta release, beta job", signed_envelope(beta_manifest), "beta", beta},
      {"signed stable release, beta job", signed_envelope(manifest), "beta", expected},
      {"signed stable release, nightly job", signed_envelope(manifest), "nightly",
       refused(StatusCode::invalid_job, "Beta updates require explicit opt-in.")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(open_release(row.envelope, row.job_channel), row.expected);
  }
}

// The envelope as a job file carries it decodes and opens like the record itself.
TEST_F(OpenRelease, OpensASignedEnvelopeDecodedFromItsJson) {
  const std::string executable = "MZ release 1.2.3";
  const Envelope signed_envelope =
      this->signed_envelope(test::release_manifest_text(executable).text());
  const auto decoded = decode_record<Envelope>(test::envelope_json(signed_envelope));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
  EXPECT_EQ(*decoded, signed_envelope);
  EXPECT_EQ(open_release(*decoded, "stable"), Result<Manifest>(test::release_manifest(executable)));
}

// The same sequence with a key text from the caller: the signer's key is the one that
// counts, its text is read with the updater's key rules, and the built-in key plays no part.
TEST_F(OpenRelease, WithAGivenKeyTextVerifiesAgainstThatKey) {
  const std::string executable = "MZ release 1.2.3";
  const std::string manifest = test::release_manifest_text(executable).text();
  const Envelope by_publisher = signed_envelope(manifest);
  const Envelope by_other = test::signed_envelope(manifest, *other_);
  const Result<Manifest> opened = test::release_manifest(executable);
  std::string lower_case_kty = other_->public_jwk();
  lower_case_kty.replace(lower_case_kty.find("\"EC\""), 4, "\"ec\"");
  struct Row {
    const char* name;
    Envelope envelope;
    std::string key_text;
    Result<Manifest> expected;
  };
  const Row rows[] = {
      {"another key's release with that key", by_other, other_->public_jwk(), opened},
      {"another key's release with the built-in key text", by_other, std::string(PUBLISHER_JWK),
       unexpected(kNotValid)},
      {"the publisher's release with another key", by_publisher, other_->public_jwk(),
       unexpected(kNotValid)},
      {"a key text with a lower-case kty", by_other, lower_case_kty,
       refused(StatusCode::invalid_key, "Unsupported publisher verification key.")},
      {"a key text that is not JSON", by_other, "EC P-256",
       refused(StatusCode::invalid_key, "expected value at line 1 column 1")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(open_release_with_key(row.envelope, "stable", row.key_text), row.expected);
  }
}

}  // namespace
}  // namespace korvex
