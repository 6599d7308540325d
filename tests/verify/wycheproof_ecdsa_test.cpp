// The Wycheproof ECDSA P-256 / SHA-256 vectors in the fixed-width r||s form, through the
// key loading, the signature check and the envelope's size rule.
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>

#include "records/json_decoder.hpp"
#include "support/printing.hpp"
#include "support/release_signing.hpp"
#include "support/windows_test_support.hpp"
#include "verify/base64url.hpp"
#include "verify/open_release.hpp"
#include "verify/publisher_key.hpp"
#include "verify/release_signature.hpp"

namespace korvex {
namespace {

using test::Bytes;

constexpr const char* kVectors =
    KORVEX_SHARED_DIR "/vectors/ecdsa_secp256r1_sha256_p1363_test.json";

// Valid, and verified by Windows; Wine's CNG backend (GnuTLS) refuses it: the vector is
// built so that verification needs a point doubling.
constexpr std::uint64_t kPointDuplicationTcId = 204;

const JsonValue* member(const JsonValue& object, std::string_view name) {
  const auto* members = std::get_if<JsonObject>(&object.value);
  return members == nullptr ? nullptr : members->find(name);
}

std::string string_member(const JsonValue& object, std::string_view name) {
  const JsonValue* value = member(object, name);
  const auto* text = value == nullptr ? nullptr : std::get_if<std::string>(&value->value);
  if (text == nullptr) {
    ADD_FAILURE() << "no string member " << name;
    return {};
  }
  return *text;
}

const JsonArray& array_member(const JsonValue& object, std::string_view name) {
  static const JsonArray kNone;
  const JsonValue* value = member(object, name);
  const auto* array = value == nullptr ? nullptr : std::get_if<JsonArray>(&value->value);
  if (array == nullptr) {
    ADD_FAILURE() << "no array member " << name;
    return kNone;
  }
  return *array;
}

Bytes from_hex(std::string_view hex) {
  const auto nibble = [](char c) {
    return static_cast<std::uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  };
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
  return bytes;
}

// A coordinate as an integer in hex, which may carry a leading zero byte or be shorter
// than 32 bytes, in its 32-byte big-endian form.
Bytes coordinate(std::string_view hex) {
  Bytes bytes = from_hex(hex);
  while (bytes.size() > 32 && bytes.front() == 0) bytes.erase(bytes.begin());
  bytes.insert(bytes.begin(), 32 - std::min<std::size_t>(bytes.size(), 32), 0);
  return bytes;
}

// The group's JWK written out again with all its members, kid included (the decoded object
// holds them in key order); groups without one give their key as hex coordinates, from
// which the four members are written.
std::string jwk_text(const JsonValue& group) {
  if (const JsonValue* jwk = member(group, "publicKeyJwk")) {
    std::string text = "{";
    for (const auto& [name, value] : std::get<JsonObject>(jwk->value).members()) {
      if (text.size() > 1) text += ",";
      text += test::json_string(name) + ":" + test::json_string(string_member(*jwk, name));
    }
    return text + "}";
  }
  const JsonValue* key = member(group, "publicKey");
  if (key == nullptr) {
    ADD_FAILURE() << "a group without a key";
    return {};
  }
  return R"({"kty":"EC","crv":"P-256","x":")" +
         encode_base64url(coordinate(string_member(*key, "wx"))) + R"(","y":")" +
         encode_base64url(coordinate(string_member(*key, "wy"))) + R"("})";
}

TEST(WycheproofEcdsaP256, EveryVectorGetsItsResult) {
  const auto text = test::read_file(test::host_path(kVectors));
  if (!text) GTEST_SKIP() << "the Wycheproof vectors are not at " << kVectors;
  const auto document = decode_json_value(*text);
  ASSERT_TRUE(document.has_value()) << document.error().text();
  const JsonValue* declared = member(*document, "numberOfTests");
  ASSERT_TRUE(declared != nullptr && std::holds_alternative<std::uint64_t>(declared->value));

  const UpdateError not_valid{StatusCode::verification_failed,
                              "Release signature is not valid for this publisher."};
  const Status refused = unexpected(not_valid);
  const Result<Manifest> size_refused =
      fail(StatusCode::invalid_manifest, "Unexpected release signature or manifest size.");
  std::uint64_t verified = 0;
  std::uint64_t by_size = 0;
  for (const JsonValue& group : array_member(*document, "testGroups")) {
    const std::string jwk = jwk_text(group);
    SCOPED_TRACE(jwk);
    const auto key = load_publisher_key_from(jwk);
    ASSERT_TRUE(key.has_value()) << key.error().message;
    for (const JsonValue& vector : array_member(group, "tests")) {
      const JsonValue* id = member(vector, "tcId");
      ASSERT_TRUE(id != nullptr && std::holds_alternative<std::uint64_t>(id->value));
      const std::uint64_t tc_id = std::get<std::uint64_t>(id->value);
      const std::string result = string_member(vector, "result");
      SCOPED_TRACE("tcId " + std::to_string(tc_id) + " (" + result +
                   "): " + string_member(vector, "comment"));
      const Bytes message = from_hex(string_member(vector, "msg"));
      const Bytes signature = from_hex(string_member(vector, "sig"));

      if (signature.size() != 64) {
        // Refused by the envelope's size rule; such a signature never reaches CNG.
        ++by_size;
        EXPECT_EQ(result, "invalid");
        EXPECT_EQ(open_release(
                      Envelope{"available", encode_base64url(message), encode_base64url(signature)},
                      "stable"),
                  size_refused);
        continue;
      }
      ++verified;
      const Status status = verify_release_signature(message, signature, *key);
      if (result == "valid") {
        if (tc_id == kPointDuplicationTcId && test::running_under_wine()) {
          EXPECT_EQ(status, refused) << "Wine's backend is expected to refuse this vector";
        } else {
          EXPECT_EQ(status, Status{});
        }
      } else if (result == "invalid") {
        EXPECT_EQ(status, refused);
      } else if (result == "acceptable") {
        // Either answer is right for these; the check must still give one of the two.
        EXPECT_TRUE(status.has_value() || status.error() == not_valid) << status.error().message;
      } else {
        ADD_FAILURE() << "unknown result " << result;
      }
    }
  }
  EXPECT_EQ(verified + by_size, std::get<std::uint64_t>(declared->value));
  EXPECT_GT(verified, 0u);
  EXPECT_GT(by_size, 0u);
}

}  // namespace
}  // namespace korvex
