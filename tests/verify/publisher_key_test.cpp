#include "verify/publisher_key.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "support/printing.hpp"

namespace korvex {
namespace {

constexpr const char* kX = "oXvHmTPbK5WHKBVBFon0xDjbCzLTerFWtpMKB3Dbojk";
constexpr const char* kY = "nKQ-cdlRwGfA_8TKH_ELTGnhfkb7T-4iMtBDaMJSVRc";

// The coordinates of kX and kY.
const PublisherKey kKey = {
    .x = {0xa1, 0x7b, 0xc7, 0x99, 0x33, 0xdb, 0x2b, 0x95, 0x87, 0x28, 0x15,
          0x41, 0x16, 0x89, 0xf4, 0xc4, 0x38, 0xdb, 0x0b, 0x32, 0xd3, 0x7a,
          0xb1, 0x56, 0xb6, 0x93, 0x0a, 0x07, 0x70, 0xdb, 0xa2, 0x39},
    .y = {0x9c, 0xa4, 0x3e, 0x71, 0xd9, 0x51, 0xc0, 0x67, 0xc0, 0xff, 0xc4,
          0xca, 0x1f, 0xf1, 0x0b, 0x4c, 0x69, 0xe1, 0x7e, 0x46, 0xfb, 0x4f,
          0xee, 0x22, 0x32, 0xd0, 0x43, 0x68, 0xc2, 0x52, 0x55, 0x17},
};

std::string jwk(std::string_view kty, std::string_view crv, std::string_view x,
                std::string_view y) {
  return R"({"kty":")" + std::string(kty) + R"(","crv":")" + std::string(crv) + R"(","x":")" +
         std::string(x) + R"(","y":")" + std::string(y) + R"("})";
}

TEST(LoadPublisherKeyFrom, ChecksTheKeyText) {
  struct Row {
    std::string name;
    std::string text;
    Result<PublisherKey> expected;
  };
  const auto refused = [](std::string message) { return fail(StatusCode::invalid_key, message); };
  const std::string x = kX;
  const std::string y = kY;
  const std::vector<Row> rows = {
      {"four members", jwk("EC", "P-256", x, y), kKey},
      {"with a key identifier",
       R"({"kty":"EC","crv":"P-256","x":")" + x + R"(","y":")" + y + R"(","kid":"release-2024"})",
       kKey},
      {"further members before and after, of every kind",
       R"({"use":"sig","kty":"EC","alg":{"a":[1,null]},"crv":"P-256","x":")" + x + R"(","y":")" +
           y + R"(","ext":true})",
       kKey},
      {"white space around the object", " \n" + jwk("EC", "P-256", x, y) + "\r\n\t", kKey},
      {"lower-case kty", jwk("ec", "P-256", x, y),
       refused("Unsupported publisher verification key.")},
      {"RSA key", jwk("RSA", "P-256", x, y), refused("Unsupported publisher verification key.")},
      {"curve P-384", jwk("EC", "P-384", x, y), refused("Unsupported publisher verification key.")},
      {"lower-case curve", jwk("EC", "p-256", x, y),
       refused("Unsupported publisher verification key.")},
      {"curve is tested before the coordinates", jwk("EC", "P-521", "*", "*"),
       refused("Unsupported publisher verification key.")},
      {"x of 42 characters, 31 bytes",
       jwk("EC", "P-256", "oXvHmTPbK5WHKBVBFon0xDjbCzLTerFWtpMKB3Dbog", y),
       refused("Incorrect publisher key length.")},
      {"x of 44 characters, 33 bytes", jwk("EC", "P-256", x + "A", y),
       refused("Incorrect publisher key length.")},
      {"y of 42 characters, 31 bytes",
       jwk("EC", "P-256", x, "nKQ-cdlRwGfA_8TKH_ELTGnhfkb7T-4iMtBDaMJSVQ"),
       refused("Incorrect publisher key length.")},
      {"y of 44 characters, 33 bytes", jwk("EC", "P-256", x, y + "A"),
       refused("Incorrect publisher key length.")},
      {"empty coordinates", jwk("EC", "P-256", "", ""), refused("Incorrect publisher key length.")},
      {"x with padding", jwk("EC", "P-256", x + "=", y), refused("Invalid base64url encoding.")},
      {"y with padding", jwk("EC", "P-256", x, y + "="), refused("Invalid base64url encoding.")},
      {"x in the standard alphabet", jwk("EC", "P-256", x.substr(0, 42) + "+", y),
       refused("Invalid base64url encoding.")},
      {"x not canonical", jwk("EC", "P-256", x.substr(0, 42) + "l", y),
       refused("Non-canonical base64url encoding.")},
      {"x is decoded before y", jwk("EC", "P-256", x + "=", "*"),
       refused("Invalid base64url encoding.")},
      {"both are decoded before their lengths count", jwk("EC", "P-256", x + "A", y + "="),
       refused("Invalid base64url encoding.")},
      {"not JSON", "EC P-256", refused("expected value at line 1 column 1")},
      {"empty text", "", refused("EOF while parsing a value at line 1 column 0")},
      {"missing y", R"({"kty":"EC","crv":"P-256","x":")" + x + R"("})",
       refused("missing field `y` at line 1 column 76")},
      {"kty given twice", R"({"kty":"EC","kty":"EC"})",
       refused("duplicate field `kty` at line 1 column 17")},
      {"kty as a number", R"({"kty":1})",
       refused("invalid type: integer `1`, expected a string at line 1 column 8")},
      {"array", "[]",
       refused("invalid length 0, expected struct PublicJwk with 4 elements at line 1 column 2")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(load_publisher_key_from(row.text), row.expected);
  }
}

// The configured key file is compiled in unchanged and is a loadable key.
TEST(LoadPublisherKey, IsTheConfiguredKeyFile) {
  std::ifstream file(KORVEX_PUBLISHER_JWK_FILE, std::ios::binary);
  ASSERT_TRUE(file) << "cannot read " << KORVEX_PUBLISHER_JWK_FILE;
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_EQ(PUBLISHER_JWK, bytes);
  const auto key = load_publisher_key();
  ASSERT_TRUE(key.has_value()) << key.error().message;
  EXPECT_EQ(*key, *load_publisher_key_from(bytes));
}

}  // namespace
}  // namespace korvex
