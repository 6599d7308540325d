// Bytes per second of sha256_compress on the SHA instructions and on the portable code,
// and of OpenSSL's SHA-256 for comparison, at update sizes of 64 B, 8 KiB and 1 MiB.
//
// OpenSSL picks its own code from the processor when libcrypto initialises, so its other
// code paths are measured by running the program again with OPENSSL_ia32cap set:
// ":~0x20000000" hides only the SHA extensions (OpenSSL then uses its AVX2 or SSSE3 code),
// "~0x1000020000000000:0" hides SSSE3, AVX and every leaf-7 feature as well, which leaves
// OpenSSL's scalar code.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

#include "verify/internal/sha256_detail.hpp"
#include "verify/sha256.hpp"

#if KORVEX_BENCH_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

std::vector<std::uint8_t> input(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = 1;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

void compress(benchmark::State& state, std::uint8_t backend) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> data = input(size);
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  korvex::detail::set_sha256_backend(backend);
  for (auto _ : state) {
    korvex::sha256_compress(h, data.data(), size / 64);
    benchmark::DoNotOptimize(h);
    benchmark::ClobberMemory();
  }
  korvex::detail::set_sha256_backend(korvex::detail::kSha256NotProbed);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
}

void BM_CompressShaExtensions(benchmark::State& state) {
  if (!korvex::detail::sha256_cpu_has_sha_extensions()) {
    state.SkipWithError("this processor lacks the x86 SHA extensions");
    return;
  }
  compress(state, korvex::detail::kSha256ShaExtensions);
}

void BM_CompressPortable(benchmark::State& state) {
  compress(state, korvex::detail::kSha256Portable);
}

// The hasher as the executable check feeds it: one long-lived hasher, one update per piece.
void BM_HasherUpdate(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> data = input(size);
  korvex::Sha256 hasher;
  for (auto _ : state) {
    hasher.update(data);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(hasher.finalize());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
}

BENCHMARK(BM_CompressShaExtensions)->Arg(64)->Arg(8192)->Arg(1 << 20);
BENCHMARK(BM_CompressPortable)->Arg(64)->Arg(8192)->Arg(1 << 20);
BENCHMARK(BM_HasherUpdate)->Arg(64)->Arg(8192)->Arg(1 << 20);

#if KORVEX_BENCH_OPENSSL
// One long-lived digest context, one update per iteration, like the compress benchmarks.
void BM_OpenSslUpdate(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> data = input(size);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (ctx == nullptr || md == nullptr || EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
    state.SkipWithError("OpenSSL has no SHA-256");
  } else {
    for (auto _ : state) {
      EVP_DigestUpdate(ctx, data.data(), data.size());
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(size));
  }
  EVP_MD_free(md);
  EVP_MD_CTX_free(ctx);
}

BENCHMARK(BM_OpenSslUpdate)->Arg(64)->Arg(8192)->Arg(1 << 20);
#endif

}  // namespace
