// The staged rollout rule: the bucket of an installation for a release, the share that a
// percentage offers, and that the answers are stable and only grow with the percentage.
#include "verify/rollout.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "verify/sha256.hpp"

namespace korvex {
namespace {

// Ids of the kit's form (32 lower-case hex digits), different and reproducible.
std::vector<std::string> installation_ids(std::size_t count) {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string seed = "installation " + std::to_string(i);
    const auto digest = sha256({reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size()});
    ids.push_back(sha256_hex(digest).substr(0, 32));
  }
  return ids;
}

// Buckets computed apart from the code under test (Python's hashlib: the first 8 bytes of
// SHA-256(id, 0x00, version), big-endian, modulo 10000).
TEST(Rollout, BucketOfIdAndVersion) {
  struct Row {
    const char* id;
    const char* version;
    std::uint32_t bucket;
  };
  const Row rows[] = {
      {"00000000000000000000000000000000", "1.0.0", 4725},
      {"00000000000000000000000000000000", "2.0.0", 4972},
      {"0123456789abcdef0123456789abcdef", "2.0.0", 8095},
      {"ffffffffffffffffffffffffffffffff", "2.4.0", 7408},
      {"9f86d081884c7d659a2feaa0c55ad015", "10.20.30", 6011},
      {"", "0.0.0", 686},
      // The separator keeps the two texts apart.
      {"a", "bc", 7297},
      {"ab", "c", 5165},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.id) + " " + row.version);
    EXPECT_EQ(rollout_bucket(row.id, row.version), row.bucket);
  }
}

TEST(Rollout, ShareOfThousandsOfInstallationsIsCloseToThePercentage) {
  const auto ids = installation_ids(5000);
  for (const std::uint32_t percent : {1u, 10u, 25u, 50u, 90u, 99u}) {
    SCOPED_TRACE(percent);
    std::size_t offered = 0;
    for (const std::string& id : ids) offered += rollout_offers(percent, id, "2.0.0") ? 1 : 0;
    const double share = 100.0 * static_cast<double>(offered) / static_cast<double>(ids.size());
    // Over three standard deviations of a fair draw of 5000 at 50 %.
    EXPECT_NEAR(share, percent, 2.5);
  }
}

TEST(Rollout, HaltOffersNoneAndFullOffersAll) {
  for (const std::string& id : installation_ids(2000)) {
    EXPECT_FALSE(rollout_offers(0, id, "2.0.0")) << id;
    EXPECT_TRUE(rollout_offers(100, id, "2.0.0")) << id;
    EXPECT_TRUE(rollout_offers(250, id, "2.0.0")) << id;
  }
}

// Widening only adds installations, and the answer for an installation depends on
// nothing but the id, the version and the percentage.
TEST(Rollout, WideningIsMonotonicAndAnswersAreStable) {
  const auto ids = installation_ids(2000);
  std::vector<bool> offered(ids.size(), false);
  for (std::uint32_t percent = 0; percent <= 100; ++percent) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const bool now = rollout_offers(percent, ids[i], "2.0.0");
      ASSERT_TRUE(now || !offered[i]) << ids[i] << " lost the release at " << percent << " %";
      ASSERT_EQ(rollout_offers(percent, std::string(ids[i]), std::string("2.0.0")), now);
      offered[i] = now;
    }
  }
}

// A new release draws the buckets anew: the installations that came first for one
// release are not the first for every release.
TEST(Rollout, ReleasesDrawDifferentInstallations) {
  const auto ids = installation_ids(2000);
  std::size_t both = 0;
  std::size_t first = 0;
  for (const std::string& id : ids) {
    const bool a = rollout_offers(10, id, "2.0.0");
    const bool b = rollout_offers(10, id, "2.1.0");
    first += a ? 1 : 0;
    both += a && b ? 1 : 0;
  }
  ASSERT_GT(first, 100u);
  // Independent draws share about a tenth of them.
  EXPECT_LT(both, first / 3);
}

}  // namespace
}  // namespace korvex
