#include "verify/rollout.hpp"

#include <algorithm>
#include <span>

#include "platform/text.hpp"
#include "verify/sha256.hpp"

namespace korvex {
namespace {

constexpr std::uint32_t kBucketsPerPercent = kRolloutBuckets / 100;

}  // namespace

std::uint32_t rollout_bucket(std::string_view installation_id, std::string_view version) {
  // The zero byte keeps ("ab", "c") and ("a", "bc") apart; neither text holds one.
  constexpr std::uint8_t kSeparator[] = {0};
  Sha256 hasher;
  hasher.update(platform::bytes_of(installation_id));
  hasher.update(kSeparator);
  hasher.update(platform::bytes_of(version));
  const Sha256Digest digest = hasher.finalize();
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < 8; ++i) number = (number << 8) | digest[i];
  return static_cast<std::uint32_t>(number % kRolloutBuckets);
}

bool rollout_offers(std::uint32_t percent, std::string_view installation_id,
                    std::string_view version) {
  const std::uint32_t share = std::min(percent, std::uint32_t{100}) * kBucketsPerPercent;
  return rollout_bucket(installation_id, version) < share;
}

}  // namespace korvex
