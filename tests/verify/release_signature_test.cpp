#include "verify/release_signature.hpp"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "support/printing.hpp"
#include "support/release_signing.hpp"
#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

using test::Bytes;
using test::bytes_of;
using test::sign;
using test::SigningKey;

using test::kNotValid;
using test::swapped_halves;

TEST(VerifyReleaseSignature, AcceptsOnlyThePublishersSignatureOfTheseBytes) {
  const auto publisher = test::development_signing_key();
  const auto other = test::generate_signing_key();
  ASSERT_TRUE(publisher && other);
  const Bytes message = bytes_of(R"({"schema":1,"channel":"stable"})");
  const Bytes signature = sign(*publisher, message);
  ASSERT_EQ(signature.size(), 64u);
  const auto loaded = load_publisher_key_from(other->public_jwk());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  const PublisherKey other_from_jwk = *loaded;

  struct Row {
    std::string name;
    Bytes signed_bytes;
    Bytes signature;
    PublisherKey key;
    Status expected;
  };
  const std::vector<Row> rows = {
      {"the publisher's signature", message, signature, publisher->public_key(), {}},
      {"empty signed bytes", {}, sign(*publisher, {}), publisher->public_key(), {}},
      {"a fresh key's own signature, the key loaded from its JWK",
       message,
       sign(*other, message),
       other_from_jwk,
       {}},
      {"signed by another key", message, sign(*other, message), publisher->public_key(),
       unexpected(kNotValid)},
      {"checked with another key", message, signature, other->public_key(), unexpected(kNotValid)},
      {"r and s swapped", message, swapped_halves(signature), publisher->public_key(),
       unexpected(kNotValid)},
      {"signature of the empty bytes over other bytes", message, sign(*publisher, {}),
       publisher->public_key(), unexpected(kNotValid)},
      {"one byte more signed", bytes_of(R"({"schema":1,"channel":"stable"} )"), signature,
       publisher->public_key(), unexpected(kNotValid)},
      {"all-zero signature", message, Bytes(64, 0), publisher->public_key(), unexpected(kNotValid)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(verify_release_signature(row.signed_bytes, row.signature, row.key), row.expected);
  }
}

// The group order of P-256, big-endian.
constexpr std::uint8_t kOrder[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

// (r, n - s): the other signature of the same bytes that ECDSA admits.
Bytes negated_s(const Bytes& signature) {
  Bytes twin = signature;
  int borrow = 0;
  for (int i = 31; i >= 0; --i) {
    const int difference = kOrder[i] - signature[32 + i] - borrow;
    borrow = difference < 0 ? 1 : 0;
    twin[32 + i] = static_cast<std::uint8_t>(difference + (borrow << 8));
  }
  return twin;
}

// ECDSA is malleable: whoever holds one signature can make a second, (r, n - s), without
// the key. CNG verifies both, so one release has two envelope texts; nothing that this
// system keys on is the signature's text (the kit's records go by version and SHA-256 of the
// executable, the feed statement by the envelope's bytes, which it names).
TEST(VerifyReleaseSignature, TheHighSTwinOfASignatureVerifiesToo) {
  const auto publisher = test::development_signing_key();
  ASSERT_TRUE(publisher);
  const Bytes message = bytes_of(R"({"schema":1,"channel":"stable"})");
  const Bytes signature = sign(*publisher, message);
  const Bytes twin = negated_s(signature);
  ASSERT_NE(twin, signature);
  EXPECT_EQ(verify_release_signature(message, twin, publisher->public_key()), Status{});
  EXPECT_EQ(negated_s(twin), signature);
}

TEST(VerifyReleaseSignature, RefusesEverySingleBitChange) {
  const auto publisher = test::development_signing_key();
  ASSERT_TRUE(publisher);
  const Bytes message = bytes_of("Korvex 1.2.3");
  const Bytes signature = sign(*publisher, message);
  ASSERT_TRUE(verify_release_signature(message, signature, publisher->public_key()));

  struct Row {
    const char* name;
    bool flip_signature;  // else the signed bytes
    std::size_t bits;
  };
  for (const Row row : {Row{"signed bytes", false, message.size() * 8},
                        Row{"signature", true, signature.size() * 8}}) {
    for (std::size_t bit = 0; bit < row.bits; ++bit) {
      Bytes changed_message = message;
      Bytes changed_signature = signature;
      Bytes& target = row.flip_signature ? changed_signature : changed_message;
      target[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      EXPECT_EQ(
          verify_release_signature(changed_message, changed_signature, publisher->public_key()),
          Status(unexpected(kNotValid)))
          << row.name << ", bit " << bit;
    }
  }
}

bool is_import_failure(const UpdateError& error) {
  static const std::regex kForm("Publisher key import failed: 0x[0-9a-f]{8}");
  return error.code == StatusCode::verification_failed && std::regex_match(error.message, kForm);
}

TEST(VerifyReleaseSignature, RefusesAKeyThatIsNoCurvePoint) {
  struct Row {
    const char* name;
    PublisherKey key;
  };
  PublisherKey one_one{};
  one_one.x[31] = 1;
  one_one.y[31] = 1;
  const Row rows[] = {{"x 0, y 0", PublisherKey{}}, {"x 1, y 1", one_one}};
  const Bytes message = bytes_of("Korvex 1.2.3");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Status status = verify_release_signature(message, Bytes(64, 1), row.key);
    ASSERT_FALSE(status.has_value());
    // Wine's backend imports (1, 1) without looking at the curve equation; the signature
    // check that follows refuses it.
    if (test::running_under_wine() && row.key == one_one) {
      EXPECT_EQ(status.error(), kNotValid);
    } else {
      EXPECT_TRUE(is_import_failure(status.error())) << status.error().message;
    }
  }
}

}  // namespace
}  // namespace korvex
