// Skip and remind as the job folder keeps them across starts.
#include "dialog/offer_memory.hpp"

#include <gtest/gtest.h>

#include "support/windows_test_support.hpp"

namespace korvex::dialog {
namespace {

// GoogleTest builds a new fixture object for each test, so the records one test leaves in `jobs`
// are not what the next one reads.
class OfferMemory : public ::testing::Test {
 protected:
  std::string folder() const { return test::utf8(jobs.path()); }
  test::TempFolder jobs;
};

TEST_F(OfferMemory, ASkippedReleaseIsHeldBackAndNoOtherOne) {
  ASSERT_TRUE(record_skipped_release(folder(), "2.0.0"));
  // The record is the bare version and one newline, so the bytes on disk are pinned here as well
  // as what is read back.
  EXPECT_EQ(test::read_file(jobs / std::wstring(kSkippedReleaseName)), "2.0.0\n");
  const auto skipped = skipped_release(folder());
  // Two layers are checked: the outer one says that reading was not refused, the inner optional
  // whether a release is recorded.
  ASSERT_TRUE(skipped);
  EXPECT_EQ(*skipped, std::optional<std::string>("2.0.0"));
  EXPECT_EQ(offer_held_back(folder(), "2.0.0", unix_seconds_now()), RefusalOr<bool>(true));
  EXPECT_EQ(offer_held_back(folder(), "2.0.1", unix_seconds_now()), RefusalOr<bool>(false));
  // Skipping a later one replaces the record.
  ASSERT_TRUE(record_skipped_release(folder(), "2.0.1"));
  EXPECT_EQ(offer_held_back(folder(), "2.0.0", unix_seconds_now()), RefusalOr<bool>(false));
}

TEST_F(OfferMemory, AReminderHoldsEveryReleaseBackUntilItsTimeAndIsForgotten) {
  ASSERT_TRUE(record_remind_after(folder(), 1000));
  EXPECT_EQ(remind_after(folder()), RefusalOr<std::optional<std::uint64_t>>(1000));
  // The time is an argument, so the edge can be tested exactly: with 1000 recorded, 999 is still
  // held back and 1000 is not.
  EXPECT_EQ(offer_held_back(folder(), "2.0.0", 999), RefusalOr<bool>(true));
  EXPECT_EQ(offer_held_back(folder(), "3.0.0", 999), RefusalOr<bool>(true));
  EXPECT_EQ(offer_held_back(folder(), "2.0.0", 1000), RefusalOr<bool>(false));
  ASSERT_TRUE(forget_reminder(folder()));
  EXPECT_FALSE(test::file_exists(jobs / std::wstring(kRemindAfterName)));
  // At 999 the same question was answered true above; only the missing record makes it false now.
  EXPECT_EQ(offer_held_back(folder(), "2.0.0", 999), RefusalOr<bool>(false));
  EXPECT_TRUE(forget_reminder(folder()));  // nothing to forget is no error
}

// Damaged content reads as no record and not as a refusal, so a broken file cannot keep an offer
// from being shown.
TEST_F(OfferMemory, FilesThatHoldAnythingElseHoldNothingBack) {
  for (const char* bytes : {"", "\n", "2.0.0 extra\n", "../x\n", "a\\b\n"}) {
    test::write_file(jobs / std::wstring(kSkippedReleaseName), bytes);
    const auto skipped = skipped_release(folder());
    ASSERT_TRUE(skipped);
    EXPECT_EQ(*skipped, std::nullopt) << bytes;
  }
  for (const char* bytes : {"", "\n", "12a\n", "-5\n", "2.0.0\n", " 5\n"}) {
    test::write_file(jobs / std::wstring(kRemindAfterName), bytes);
    EXPECT_EQ(remind_after(folder()), RefusalOr<std::optional<std::uint64_t>>(std::nullopt))
        << bytes;
  }
  // Writing is stricter than reading: a version with path characters is refused outright.
  EXPECT_FALSE(record_skipped_release(folder(), "..\\evil"));
}

}  // namespace
}  // namespace korvex::dialog
