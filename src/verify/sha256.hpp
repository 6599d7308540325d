// SHA-256 (FIPS 180-4): a streaming hasher, the one-shot digest, the block function and
// the lower-case hex form of a digest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvex {

using Sha256Digest = std::array<std::uint8_t, 32>;

// One hasher per digest: construct, update any number of times, finalize once.
class Sha256 {
 public:
  Sha256();

  // Accepts any number of bytes, zero included. Whole blocks are compressed straight from
  // `bytes`; fewer than 64 bytes stay buffered.
  void update(std::span<const std::uint8_t> bytes);

  // Pads the message and returns its digest; the hasher is not used afterwards.
  [[nodiscard]] Sha256Digest finalize();

 private:
  std::uint32_t state_[8];
  std::uint64_t blocks_ = 0;  // 64-byte blocks compressed so far
  std::array<std::uint8_t, 64> buffer_{};
  std::uint8_t buffered_ = 0;  // valid bytes in buffer_, always below 64
};

// The digest of `bytes`, as Sha256 with one update.
[[nodiscard]] Sha256Digest sha256(std::span<const std::uint8_t> bytes);

// 64 lower-case hex digits, two per byte, high nibble first.
[[nodiscard]] std::string sha256_hex(const Sha256Digest& digest);

// Runs the compression function over `n` consecutive 64-byte blocks at `blocks` (no
// alignment required). Uses the x86 SHA instructions when the processor has them and
// portable code otherwise; both give identical results.
void sha256_compress(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t n);

}  // namespace korvex
