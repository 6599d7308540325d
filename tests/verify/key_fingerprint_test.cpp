#include "verify/key_fingerprint.hpp"

#include <gtest/gtest.h>
#include <string>

namespace korvex {
namespace {

// The thumbprints were computed apart from this code, with Python's json and hashlib over
// {"crv":"P-256","kty":"EC","x":...,"y":...} (RFC 7638).
constexpr const char* kDevelopmentJwk =
    R"({"kty":"EC","crv":"P-256","x":"oXvHmTPbK5WHKBVBFon0xDjbCzLTerFWtpMKB3Dbojk","y":"nKQ-cdlRwGfA_8TKH_ELTGnhfkb7T-4iMtBDaMJSVRc"})";
constexpr const char* kDevelopmentThumbprint =
    "720db3677b439f8058f7a1b2b4a8ef517da28789aa240fa5fffa5ab3f04484d9";
constexpr const char* kReproduceJwk =
    R"({"kty":"EC","crv":"P-256","x":"c_-Edlm7k3a7fy8tzBRLhQBv-fR10qHA6dgX-wg7_VU","y":"CIJ3bbFIBxLCLS6VJw4K8wxXE-qDiVGWKkdYxjiL1gY"})";
constexpr const char* kReproduceThumbprint =
    "7a62593223f868b9525ceccb57b1f6d57378ed99fde3ad77dd02b1affb1cf62a";

TEST(KeyFingerprint, IsTheJwkThumbprintOfThePointWhateverTheFileLooksLike) {
  struct Row {
    const char* name;
    std::string jwk;
    const char* thumbprint;
    bool development;
    const char* described;
  };
  const Row rows[] = {
      {"the development key", kDevelopmentJwk, kDevelopmentThumbprint, true,
       "720db3677b439f80 (the development key)"},
      {"the development key laid out otherwise",
       "{\n  \"y\": \"nKQ-cdlRwGfA_8TKH_ELTGnhfkb7T-4iMtBDaMJSVRc\",\n  \"crv\": \"P-256\",\n"
       "  \"x\": \"oXvHmTPbK5WHKBVBFon0xDjbCzLTerFWtpMKB3Dbojk\", \"kty\": \"EC\", \"use\": "
       "\"sig\"}\n",
       kDevelopmentThumbprint, true, "720db3677b439f80 (the development key)"},
      {"the development key with a private member",
       R"({"kty":"EC","crv":"P-256","x":"oXvHmTPbK5WHKBVBFon0xDjbCzLTerFWtpMKB3Dbojk","y":"nKQ-cdlRwGfA_8TKH_ELTGnhfkb7T-4iMtBDaMJSVRc","d":"AAAA"})",
       kDevelopmentThumbprint, true, "720db3677b439f80 (the development key)"},
      {"another key", kReproduceJwk, kReproduceThumbprint, false, "7a62593223f868b9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto key = load_publisher_key_from(row.jwk);
    ASSERT_TRUE(key.has_value());
    const KeyFingerprint fingerprint = key_fingerprint(*key);
    EXPECT_EQ(fingerprint.sha256, row.thumbprint);
    EXPECT_EQ(fingerprint.development_key, row.development);
    EXPECT_EQ(fingerprint.short_text(), std::string(row.thumbprint).substr(0, 16));
    EXPECT_EQ(fingerprint.described(), row.described);
  }
}

TEST(KeyFingerprint, ChangesWithEitherCoordinate) {
  auto key = load_publisher_key_from(kDevelopmentJwk);
  ASSERT_TRUE(key.has_value());
  const KeyFingerprint original = key_fingerprint(*key);
  for (auto* coordinate : {&key->x, &key->y}) {
    PublisherKey changed = *key;
    auto& bytes = coordinate == &key->x ? changed.x : changed.y;
    bytes.back() ^= 1;
    const KeyFingerprint other = key_fingerprint(changed);
    EXPECT_NE(other.sha256, original.sha256);
    EXPECT_FALSE(other.development_key) << "only the development key's point is that key";
  }
}

}  // namespace
}  // namespace korvex
