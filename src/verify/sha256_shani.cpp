// The x86 side of SHA-256: the CPUID probe and the compression on the SHA instructions.
// The vector code carries its own target attribute, so this file needs no extra compiler flags
// and the rest of the program runs on any x86 processor.
#include "verify/internal/sha256_detail.hpp"

#if KORVEX_SHA256_X86

#include <immintrin.h>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#else
#include <cpuid.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define KORVEX_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))
#else
#define KORVEX_SHA_TARGET
#endif

namespace korvex::detail {
namespace {

// Four rounds over the message words `w` (word 0 in the low lane) at round 4 * group.
KORVEX_SHA_TARGET inline void four_rounds(__m128i& abef, __m128i& cdgh, __m128i w, int group) {
  const __m128i k =
      _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256RoundConstants + 4 * group));
  const __m128i k_plus_w = _mm_add_epi32(w, k);
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k_plus_w);
  abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(k_plus_w, 0x0E));
}

// The next four message words from the previous sixteen, oldest first.
KORVEX_SHA_TARGET inline __m128i next_words(__m128i w0, __m128i w1, __m128i w2, __m128i w3) {
  const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(w0, w1), _mm_alignr_epi8(w3, w2, 4));
  return _mm_sha256msg2_epu32(partial, w3);
}

struct CpuidRegisters {
  unsigned eax, ebx, ecx, edx;
};

CpuidRegisters cpuid(unsigned leaf, unsigned subleaf) {
#if defined(_MSC_VER) && !defined(__clang__)
  int regs[4];
  __cpuidex(regs, static_cast<int>(leaf), static_cast<int>(subleaf));
  return {static_cast<unsigned>(regs[0]), static_cast<unsigned>(regs[1]),
          static_cast<unsigned>(regs[2]), static_cast<unsigned>(regs[3])};
#else
  CpuidRegisters regs{};
  __cpuid_count(leaf, subleaf, regs.eax, regs.ebx, regs.ecx, regs.edx);
  return regs;
#endif
}

}  // namespace

bool sha256_cpu_has_sha_extensions() {
  constexpr unsigned kSse2 = 1u << 26;   // leaf 1, EDX
  constexpr unsigned kSsse3 = 1u << 9;   // leaf 1, ECX
  constexpr unsigned kSse41 = 1u << 19;  // leaf 1, ECX
  constexpr unsigned kSha = 1u << 29;    // leaf 7 sub-leaf 0, EBX
  const CpuidRegisters features = cpuid(1, 0);
  if ((features.edx & kSse2) == 0 || (features.ecx & kSsse3) == 0 || (features.ecx & kSse41) == 0) {
    return false;
  }
  // Leaf 7 is read without asking for the highest leaf first: processors old enough to lack
  // it lack SSE4.1 too, and the probe has returned above.
  return (cpuid(7, 0).ebx & kSha) != 0;
}

KORVEX_SHA_TARGET void sha256_compress_sha_extensions(std::uint32_t state[8],
                                                      const std::uint8_t* blocks, std::size_t n) {
  // The round instruction wants the working variables as the lane groups ABEF and CDGH,
  // A and C in the high lanes; the message words must be big-endian.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (; n > 0; --n, blocks += 64) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    const auto* block = reinterpret_cast<const __m128i*>(blocks);
    __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(block), byte_swap);
    __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(block + 1), byte_swap);
    __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(block + 2), byte_swap);
    __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(block + 3), byte_swap);
    four_rounds(abef, cdgh, w0, 0);
    four_rounds(abef, cdgh, w1, 1);
    four_rounds(abef, cdgh, w2, 2);
    four_rounds(abef, cdgh, w3, 3);
    for (int group = 4; group < 16; group += 4) {
      w0 = next_words(w0, w1, w2, w3);
      four_rounds(abef, cdgh, w0, group);
      w1 = next_words(w1, w2, w3, w0);
      four_rounds(abef, cdgh, w1, group + 1);
      w2 = next_words(w2, w3, w0, w1);
      four_rounds(abef, cdgh, w2, group + 2);
      w3 = next_words(w3, w0, w1, w2);
      four_rounds(abef, cdgh, w3, group + 3);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }

  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

}  // namespace korvex::detail

#endif  // KORVEX_SHA256_X86
