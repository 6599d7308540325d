#include "verify/sha256.hpp"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/inputs.hpp"
#include "verify/internal/sha256_detail.hpp"

namespace korvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::ascii;

// The first `length` bytes of "abc...xyz" repeated.
Bytes alphabet_prefix(std::size_t length) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>('a' + i % 26);
  return bytes;
}

// Bytes of a 32-bit linear congruential generator (x = x * 1103515245 + 12345, x0 = 1),
// the top byte of each state.
Bytes lcg_bytes(std::size_t length) {
  Bytes bytes(length);
  std::uint32_t x = 1;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

Bytes random_bytes(std::mt19937& rng, std::size_t length) {
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes bytes(length);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(rng));
  return bytes;
}

bool sha_extensions_available() {
#if KORVEX_SHA256_X86
  return detail::sha256_cpu_has_sha_extensions();
#else
  return false;
#endif
}

constexpr std::string_view kNoShaExtensions =
    "this processor lacks the x86 SHA extensions (CPUID: SSE2, SSSE3, SSE4.1 and SHA)";

// Every test of this fixture runs once on each implementation of the block function.
class Sha256OnBackend : public testing::TestWithParam<std::uint8_t> {
 protected:
  void SetUp() override {
    if (GetParam() == detail::kSha256ShaExtensions && !sha_extensions_available()) {
      GTEST_SKIP() << kNoShaExtensions;
    }
    detail::set_sha256_backend(GetParam());
  }
  void TearDown() override { detail::set_sha256_backend(detail::kSha256NotProbed); }
};

INSTANTIATE_TEST_SUITE_P(Backends, Sha256OnBackend,
                         testing::Values(detail::kSha256Portable, detail::kSha256ShaExtensions),
                         [](const testing::TestParamInfo<std::uint8_t>& info) {
                           return info.param == detail::kSha256Portable ? "Portable"
                                                                        : "ShaExtensions";
                         });

TEST_P(Sha256OnBackend, GivesTheStandardDigests) {
  struct Row {
    std::string name;
    Bytes message;
    std::string digest;
  };
  // The first five are the published FIPS 180-4 / NIST example digests; the alphabet
  // prefixes are reference values computed with coreutils sha256sum.
  const std::vector<Row> rows = {
      {"empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", ascii("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"56-byte two-block message",
       ascii("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"112-byte message",
       ascii("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
             "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"),
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"one million a", Bytes(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"55 bytes, one final block", alphabet_prefix(55),
       "595615dbe4f0f407ae397d08b4c2cb870cb9b0e11937416f950c5160acf9c005"},
      {"56 bytes, two final blocks", alphabet_prefix(56),
       "784f623b787495078e93ff28a25b581df0584055a7e71d8cd90c454716b92f51"},
      {"63 bytes, two final blocks", alphabet_prefix(63),
       "5ca3e1ef5207490eac01a795e5cc94d59582a5118bf9534665c8668d87aa647c"},
      {"64 bytes, a full block and a padding block", alphabet_prefix(64),
       "2fcd5a0d60e4c941381fcc4e00a4bf8be422c3ddfafb93c809e8d1e2bfffae8e"},
      {"119 bytes", alphabet_prefix(119),
       "faef67da856d6fd9c8d12f9ed0a4fefd3cf0ce085ab43e2907418d457e3c354b"},
      {"120 bytes", alphabet_prefix(120),
       "c9512b08619c19fbb503c7da6b46ef20301e5f7a7a5f43989182398536f5c5c8"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sha256_hex(sha256(row.message)), row.digest);
  }
}

TEST_P(Sha256OnBackend, DigestDoesNotDependOnHowTheMessageIsSplit) {
  const Bytes message = lcg_bytes(200003);
  // Reference value computed with coreutils sha256sum.
  const std::string expected = "b9cf955271aa9bd244da953d825124b00d94374e0953ad0c8703a693cafdc793";

  // Piece sizes that add up to the message length; the last piece takes the rest.
  const auto cycle = [&](std::vector<std::size_t> sizes) {
    std::vector<std::size_t> pieces;
    std::size_t total = 0;
    for (std::size_t i = 0; total < message.size(); ++i) {
      const std::size_t size = std::min(sizes[i % sizes.size()], message.size() - total);
      pieces.push_back(size);
      total += size;
    }
    return pieces;
  };
  const auto random_mix = [&](unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 5000; ++i) {
      const unsigned kind = rng() % 8;
      sizes.push_back(kind < 2 ? 0 : kind < 7 ? rng() % 200 : rng() % 20000);
    }
    return cycle(sizes);
  };

  struct Row {
    std::string name;
    std::vector<std::size_t> pieces;
  };
  const std::vector<Row> rows = {
      {"one piece", {message.size()}},
      {"8192-byte pieces", cycle({8192})},
      {"byte by byte", cycle({1})},
      {"block-sized pieces", cycle({64})},
      {"around the block size", cycle({63, 65, 1, 127, 128, 0, 55, 9})},
      {"empty updates between pieces", cycle({0, 0, 100, 0, 8192, 0, 3})},
      {"random mix 1", random_mix(1)},
      {"random mix 2", random_mix(2)},
      {"random mix 3", random_mix(3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Sha256 hasher;
    std::size_t offset = 0;
    for (const std::size_t size : row.pieces) {
      hasher.update(std::span(message).subspan(offset, size));
      offset += size;
    }
    ASSERT_EQ(offset, message.size());
    EXPECT_EQ(sha256_hex(hasher.finalize()), expected);
  }
}

TEST(Sha256Compress, ImplementationsAgreeOnRandomBlocks) {
#if KORVEX_SHA256_X86
  if (!sha_extensions_available()) GTEST_SKIP() << kNoShaExtensions;
  std::mt19937 rng(7);
  for (int trial = 0; trial < 2000; ++trial) {
    const std::size_t blocks = rng() % 40;
    const std::size_t misalignment = rng() % 16;
    const Bytes buffer = random_bytes(rng, misalignment + 64 * blocks);
    std::uint32_t portable[8];
    for (auto& word : portable) word = static_cast<std::uint32_t>(rng());
    std::uint32_t sha_extensions[8];
    std::copy_n(portable, 8, sha_extensions);

    detail::sha256_compress_portable(portable, buffer.data() + misalignment, blocks);
    detail::sha256_compress_sha_extensions(sha_extensions, buffer.data() + misalignment, blocks);
    ASSERT_TRUE(std::equal(portable, portable + 8, sha_extensions))
        << "trial " << trial << ", " << blocks << " blocks at offset " << misalignment;
  }
#else
  GTEST_SKIP() << kNoShaExtensions;
#endif
}

TEST(Sha256Compress, ImplementationsGiveTheSameDigestForAnyLength) {
  if (!sha_extensions_available()) GTEST_SKIP() << kNoShaExtensions;
  std::mt19937 rng(11);
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 1100; ++length) lengths.push_back(length);
  for (int i = 0; i < 20; ++i) lengths.push_back(rng() % 300000);

  for (const std::size_t length : lengths) {
    const Bytes message = random_bytes(rng, length);
    detail::set_sha256_backend(detail::kSha256Portable);
    const Sha256Digest portable = sha256(message);
    detail::set_sha256_backend(detail::kSha256ShaExtensions);
    const Sha256Digest sha_extensions = sha256(message);
    ASSERT_EQ(portable, sha_extensions) << "length " << length;
  }
  detail::set_sha256_backend(detail::kSha256NotProbed);
}

TEST(Sha256Compress, FirstUseStoresTheProbedChoice) {
  detail::set_sha256_backend(detail::kSha256NotProbed);
  EXPECT_EQ(sha256_hex(sha256(ascii("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(detail::sha256_backend(),
            sha_extensions_available() ? detail::kSha256ShaExtensions : detail::kSha256Portable);
  detail::set_sha256_backend(detail::kSha256NotProbed);
}

TEST(Sha256Hex, WritesTwoLowerCaseDigitsPerByte) {
  struct Row {
    std::string name;
    Sha256Digest digest;
    std::string hex;
  };
  Sha256Digest counting{};
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
  Sha256Digest leading_0a{};
  leading_0a[0] = 0x0A;
  Sha256Digest mixed{};
  std::copy_n(std::begin({0xABu, 0xCDu, 0xEFu, 0x09u, 0xF0u, 0x0Fu}), 6, mixed.begin());
  mixed[31] = 0xFA;
  Sha256Digest all_ff;
  all_ff.fill(0xFF);

  const std::vector<Row> rows = {
      {"all zero", Sha256Digest{}, std::string(64, '0')},
      {"first byte 0x0a", leading_0a, "0a" + std::string(62, '0')},
      {"counting bytes", counting,
       "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"},
      {"letters and nibble order", mixed, "abcdef09f00f" + std::string(50, '0') + "fa"},
      {"all 0xff", all_ff, std::string(64, 'f')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sha256_hex(row.digest), row.hex);
  }
}

}  // namespace
}  // namespace korvex
