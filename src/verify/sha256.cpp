#include "verify/sha256.hpp"

#include <algorithm>
#include <atomic>
#include <bit>

#include "platform/ascii.hpp"
#include "verify/internal/sha256_detail.hpp"

namespace korvex {
namespace detail {
namespace {

// Written without a lock: threads that race on the first use all store the same value.
std::atomic<std::uint8_t> g_backend{kSha256NotProbed};

std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

std::uint32_t big_sigma0(std::uint32_t x) {
  return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22);
}
std::uint32_t big_sigma1(std::uint32_t x) {
  return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25);
}
std::uint32_t small_sigma0(std::uint32_t x) {
  return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3);
}
std::uint32_t small_sigma1(std::uint32_t x) {
  return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10);
}

// One round with the sum of its constant and message word. Instead of shifting all eight
// working variables, the caller rotates their roles: only d and h change.
//
// Maj(a, b, c) is b ^ ((a ^ b) & (b ^ c)); this round's a ^ b is the next round's b ^ c,
// so it is carried in `b_xor_c` from round to round.
inline void one_round(std::uint32_t a, std::uint32_t b, std::uint32_t& d, std::uint32_t e,
                      std::uint32_t f, std::uint32_t g, std::uint32_t& h, std::uint32_t k_plus_w,
                      std::uint32_t& b_xor_c) {
  const std::uint32_t choose = g ^ (e & (f ^ g));
  const std::uint32_t a_xor_b = a ^ b;
  const std::uint32_t majority = b ^ (a_xor_b & b_xor_c);
  b_xor_c = a_xor_b;
  const std::uint32_t t1 = h + big_sigma1(e) + choose + k_plus_w;
  d += t1;
  h = t1 + big_sigma0(a) + majority;
}

// Sixteen rounds starting at a multiple of 16, so that the slot of each message word in
// the 16-word window `w` is a constant. The first sixteen read the block; the later ones
// extend the schedule in place.
template <bool kExtend>
inline void sixteen_rounds(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                           std::uint32_t& e, std::uint32_t& f, std::uint32_t& g, std::uint32_t& h,
                           std::uint32_t& b_xor_c, std::uint32_t (&w)[16], const std::uint32_t* k,
                           const std::uint8_t* block) {
  const auto word = [&](int j) {
    if constexpr (kExtend) {
      w[j] += small_sigma1(w[(j + 14) & 15]) + w[(j + 9) & 15] + small_sigma0(w[(j + 1) & 15]);
    } else {
      w[j] = load_be32(block + 4 * j);
    }
    return k[j] + w[j];
  };
  one_round(a, b, d, e, f, g, h, word(0), b_xor_c);
  one_round(h, a, c, d, e, f, g, word(1), b_xor_c);
  one_round(g, h, b, c, d, e, f, word(2), b_xor_c);
  one_round(f, g, a, b, c, d, e, word(3), b_xor_c);
  one_round(e, f, h, a, b, c, d, word(4), b_xor_c);
  one_round(d, e, g, h, a, b, c, word(5), b_xor_c);
  one_round(c, d, f, g, h, a, b, word(6), b_xor_c);
  one_round(b, c, e, f, g, h, a, word(7), b_xor_c);
  one_round(a, b, d, e, f, g, h, word(8), b_xor_c);
  one_round(h, a, c, d, e, f, g, word(9), b_xor_c);
  one_round(g, h, b, c, d, e, f, word(10), b_xor_c);
  one_round(f, g, a, b, c, d, e, word(11), b_xor_c);
  one_round(e, f, h, a, b, c, d, word(12), b_xor_c);
  one_round(d, e, g, h, a, b, c, word(13), b_xor_c);
  one_round(c, d, f, g, h, a, b, word(14), b_xor_c);
  one_round(b, c, e, f, g, h, a, word(15), b_xor_c);
}

}  // namespace

std::uint8_t sha256_backend() { return g_backend.load(std::memory_order_relaxed); }

void set_sha256_backend(std::uint8_t backend) {
  g_backend.store(backend, std::memory_order_relaxed);
}

void sha256_compress_portable(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t n) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (; n > 0; --n, blocks += 64) {
    std::uint32_t w[16];
    std::uint32_t b_xor_c = b ^ c;
    sixteen_rounds<false>(a, b, c, d, e, f, g, h, b_xor_c, w, kSha256RoundConstants, blocks);
    for (int t = 16; t < 64; t += 16) {
      sixteen_rounds<true>(a, b, c, d, e, f, g, h, b_xor_c, w, kSha256RoundConstants + t, nullptr);
    }
    a = state[0] += a;
    b = state[1] += b;
    c = state[2] += c;
    d = state[3] += d;
    e = state[4] += e;
    f = state[5] += f;
    g = state[6] += g;
    h = state[7] += h;
  }
}

#if !KORVEX_SHA256_X86
bool sha256_cpu_has_sha_extensions() { return false; }
#endif

}  // namespace detail

void sha256_compress(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t n) {
  using namespace detail;
  std::uint8_t backend = sha256_backend();
  if (backend == kSha256NotProbed) {
    backend = sha256_cpu_has_sha_extensions() ? kSha256ShaExtensions : kSha256Portable;
    set_sha256_backend(backend);
  }
#if KORVEX_SHA256_X86
  if (backend == kSha256ShaExtensions) {
    sha256_compress_sha_extensions(state, blocks, n);
    return;
  }
#endif
  sha256_compress_portable(state, blocks, n);
}

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t length = bytes.size();
  if (length < 64u - buffered_) {
    std::copy_n(p, length, buffer_.data() + buffered_);
    buffered_ = static_cast<std::uint8_t>(buffered_ + length);
    return;
  }
  if (buffered_ > 0) {
    const std::size_t fill = 64u - buffered_;
    std::copy_n(p, fill, buffer_.data() + buffered_);
    sha256_compress(state_, buffer_.data(), 1);
    ++blocks_;
    p += fill;
    length -= fill;
  }
  const std::size_t whole = length / 64;
  if (whole > 0) {
    sha256_compress(state_, p, whole);
    blocks_ += whole;
    p += whole * 64;
  }
  buffered_ = static_cast<std::uint8_t>(length % 64);
  std::copy_n(p, buffered_, buffer_.data());
}

Sha256Digest Sha256::finalize() {
  const std::uint64_t bit_length = blocks_ * 512 + std::uint64_t{buffered_} * 8;
  buffer_[buffered_] = 0x80;
  std::fill(buffer_.begin() + buffered_ + 1, buffer_.end(), std::uint8_t{0});
  if (buffered_ >= 56) {
    sha256_compress(state_, buffer_.data(), 1);
    buffer_.fill(0);
  }
  for (int i = 0; i < 8; ++i) {
    buffer_[56 + i] = static_cast<std::uint8_t>(bit_length >> (56 - 8 * i));
  }
  sha256_compress(state_, buffer_.data(), 1);

  Sha256Digest digest;
  for (int i = 0; i < 8; ++i) {
    digest[4 * i] = static_cast<std::uint8_t>(state_[i] >> 24);
    digest[4 * i + 1] = static_cast<std::uint8_t>(state_[i] >> 16);
    digest[4 * i + 2] = static_cast<std::uint8_t>(state_[i] >> 8);
    digest[4 * i + 3] = static_cast<std::uint8_t>(state_[i]);
  }
  return digest;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finalize();
}

std::string sha256_hex(const Sha256Digest& digest) {
  std::string hex(2 * digest.size(), '\0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    hex[2 * i] = platform::kLowerHexDigits[digest[i] >> 4];
    hex[2 * i + 1] = platform::kLowerHexDigits[digest[i] & 0x0F];
  }
  return hex;
}

}  // namespace korvex
