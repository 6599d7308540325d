#include "verify/key_fingerprint.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvex {
namespace {

constexpr const char* kDevelopmentX = "oXvHmTPbK5WHKBVBFon0xDjbCzLTerFWtpMKB3Dbojk";
constexpr const char* kDevelopmentY = "nKQ-cdlRwGfA_8TKH_ELTGnhfkb7T-4iMtBDaMJSVRc";
// The RFC 7638 thumbprint of the development key, worked out apart from this code.
constexpr const char* kDevelopmentFingerprint =
    "720db3677b439f8058f7a1b2b4a8ef517da28789aa240fa5fffa5ab3f04484d9";

std::string jwk(const std::string& members) { return "{" + members + "}"; }

TEST(KeyFingerprint, IsTheThumbprintOfTheKeyWhateverTheTextOfItsJwk) {
  const std::string x = kDevelopmentX;
  const std::string y = kDevelopmentY;
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"as_built", jwk(R"("kty":"EC","crv":"P-256","x":")" + x + R"(","y":")" + y + "\"")},
      {"other_order_and_blanks",
       jwk(R"( "y": ")" + y + R"(", "x": ")" + x + R"(", "crv": "P-256", "kty": "EC" )")},
      {"private_member_too",
       jwk(R"("kty":"EC","crv":"P-256","x":")" + x + R"(","y":")" + y + R"(","d":"AAAA")")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto key = load_publisher_key_from(c.text);
    ASSERT_TRUE(key.has_value()) << key.error().message;
    EXPECT_EQ(key_fingerprint(*key), kDevelopmentFingerprint);
    EXPECT_EQ(short_key_fingerprint(*key), std::string(kDevelopmentFingerprint).substr(0, 16));
  }
}

TEST(KeyFingerprint, TellsKeysApartThatDifferInOneByte) {
  auto key =
      load_publisher_key_from(jwk(R"("kty":"EC","crv":"P-256","x":")" + std::string(kDevelopmentX) +
                                  R"(","y":")" + kDevelopmentY + "\""));
  ASSERT_TRUE(key.has_value());
  const std::string original = key_fingerprint(*key);
  key->y[31] ^= 1;
  EXPECT_NE(key_fingerprint(*key), original);
  key->y[31] ^= 1;
  key->x[0] ^= 0x80;
  EXPECT_NE(key_fingerprint(*key), original);
}

}  // namespace
}  // namespace korvex
