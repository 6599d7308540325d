#include "net/free_space.hpp"

#include <gtest/gtest.h>

#include "support/windows_test_support.hpp"

namespace korvex::net {
namespace {

TEST(FreeSpace, SaysWhereAndHowMuchIsMissing) {
  EXPECT_EQ(free_space_refusal(L"C:\\Users\\a\\updates", 62914560, 12897484).line(),
            "Not enough free space in C:\\Users\\a\\updates: 60.0 MiB needed, 12.2 MiB free.");
}

TEST(FreeSpace, RefusesMoreThanTheVolumeHasFree) {
  test::TempFolder folder;
  EXPECT_TRUE(check_free_space(folder.path(), 1));
  // More than any disk here has: a petabyte.
  const std::uint64_t needed = 1ull << 50;
  auto refused = check_free_space(folder.path(), needed);
  ASSERT_FALSE(refused);
  const std::string line = refused.error().line();
  EXPECT_TRUE(line.starts_with("Not enough free space in " + test::utf8(folder.path()) +
                               ": 1048576.0 GiB needed, "))
      << line;
  EXPECT_TRUE(line.ends_with(" free.")) << line;
}

}  // namespace
}  // namespace korvex::net
