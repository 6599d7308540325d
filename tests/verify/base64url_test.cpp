#include "verify/base64url.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "support/inputs.hpp"

namespace korvex {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Decoded = expected<Bytes, std::string_view>;

using test::ascii;

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

TEST(DecodeBase64url, AcceptsOnlyTheCanonicalText) {
  struct Row {
    std::string name;
    std::string text;
    Decoded expected;
  };
  const Decoded invalid = unexpected(kInvalidBase64url);
  const Decoded non_canonical = unexpected(kNonCanonicalBase64url);
  const std::vector<Row> rows = {
      {"empty", "", Bytes{}},
      {"one valid character", "A", invalid},
      {"one invalid character", "*", invalid},
      {"five characters", "AAAAA", invalid},
      {"nine characters", "Zm9vYmFyA", invalid},
      {"thirteen characters of padding", repeat('=', 13), invalid},
      {"AA", "AA", Bytes{0x00}},
      {"AQ", "AQ", Bytes{0x01}},
      {"AB leaves low bits 0001", "AB", non_canonical},
      {"A_ leaves low bits 1111", "A_", non_canonical},
      {"AAE leaves low bits 00", "AAE", Bytes{0x00, 0x01}},
      {"AAB leaves low bits 01", "AAB", non_canonical},
      {"AAA_ has no unused bits", "AAA_", Bytes{0x00, 0x00, 0x3F}},
      {"Zm9v", "Zm9v", ascii("foo")},
      {"Zm9vYg", "Zm9vYg", ascii("foob")},
      {"Zm9vYmE", "Zm9vYmE", ascii("fooba")},
      {"Zm9vYmFy", "Zm9vYmFy", ascii("foobar")},
      {"Zm9vYh", "Zm9vYh", non_canonical},
      {"Zm9vYmF", "Zm9vYmF", non_canonical},
      {"correct padding", "AQ==", invalid},
      {"one padding character", "Zm9vYmE=", invalid},
      {"padding before a non-canonical end", "=AB", invalid},
      {"padding in the middle", "Zm=v", invalid},
      {"url-safe characters", "-_-_", Bytes{0xFB, 0xFF, 0xBF}},
      {"standard base64 characters", "+/+/", invalid},
      {"standard base64 plus", "-_+_", invalid},
      {"space", "Zm9v YmFy", invalid},
      {"tab", "Zm9v\tYmE", invalid},
      {"line feed", "Zm9vYmFy\n", invalid},
      {"carriage return and line feed", "Zm9v\r\nYg", invalid},
      {"leading space", " Zm9v", invalid},
      {"NUL byte", std::string("Zm9\0", 4), invalid},
      {"multi-byte character",
       "\xC3\xA9"
       "AA",
       invalid},
      {"high byte", "AAA\xFF", invalid},
      {"bad character before non-zero leftover bits", "*B", invalid},
      {"bad character after non-zero leftover bits", "AB*", invalid},
      {"85 characters", repeat('_', 85), invalid},
      {"86 characters", repeat('_', 85) + "w", Bytes(64, 0xFF)},
      {"86 characters, non-canonical", repeat('_', 86), non_canonical},
      {"87 characters", repeat('_', 86) + "8", Bytes(65, 0xFF)},
      {"87 zero characters", repeat('A', 87), Bytes(65, 0x00)},
      {"10923 characters", repeat('_', 10922) + "8", Bytes(8192, 0xFF)},
      {"10923 characters, non-canonical", repeat('_', 10923), non_canonical},
      {"10924 characters", repeat('_', 10924), Bytes(8193, 0xFF)},
      {"10925 characters", repeat('A', 10925), invalid},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Decoded decoded = decode_base64url(row.text);
    EXPECT_EQ(decoded, row.expected);
    if (decoded.has_value()) {
      // The output is allocated once at its final size.
      EXPECT_EQ(decoded->capacity(), decoded->size());
    }
  }
}

TEST(DecodeBase64url, MessagesAreTheFixedTexts) {
  EXPECT_EQ(kInvalidBase64url, "Invalid base64url encoding.");
  EXPECT_EQ(kNonCanonicalBase64url, "Non-canonical base64url encoding.");
}

TEST(EncodeBase64url, WritesTheUnpaddedUrlSafeText) {
  struct Row {
    std::string name;
    Bytes bytes;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"empty", {}, ""},
      {"f", ascii("f"), "Zg"},
      {"fo", ascii("fo"), "Zm8"},
      {"foo", ascii("foo"), "Zm9v"},
      {"foob", ascii("foob"), "Zm9vYg"},
      {"fooba", ascii("fooba"), "Zm9vYmE"},
      {"foobar", ascii("foobar"), "Zm9vYmFy"},
      {"url-safe characters", {0xFB, 0xFF, 0xBF}, "-_-_"},
      {"one zero byte", {0x00}, "AA"},
      {"one 0xFF byte", {0xFF}, "_w"},
      {"two 0xFF bytes", {0xFF, 0xFF}, "__8"},
      {"values 0 to 11", {0x00, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92, 0x8B}, "ABCDEFGHIJKL"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(encode_base64url(row.bytes), row.expected);
  }
}

TEST(EncodeBase64url, RoundTripsRandomBytes) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t length = 0; length <= 300; ++length) {
    SCOPED_TRACE(length);
    Bytes bytes(length);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(rng));
    const std::string text = encode_base64url(bytes);
    EXPECT_EQ(text.size(), (length * 8 + 5) / 6);
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    EXPECT_EQ(decode_base64url(text), Decoded(bytes));
  }
}

}  // namespace
}  // namespace korvex
