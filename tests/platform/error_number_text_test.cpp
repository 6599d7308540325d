#include <cstdint>
#include <gtest/gtest.h>
#include <string>

#include "platform/error_text.hpp"

namespace korvex::platform {
namespace {

TEST(NtstatusText, IsTheStatusInEightLowerCaseHexDigits) {
  struct Row {
    std::int32_t status;
    std::string expected;
  };
  const Row rows[] = {
      {static_cast<std::int32_t>(0xC0000225), "0xc0000225"},
      {static_cast<std::int32_t>(0xC000000D), "0xc000000d"},
      {static_cast<std::int32_t>(0x80090026), "0x80090026"},
      {0x0000ABCD, "0x0000abcd"},
      {0, "0x00000000"},
      {1, "0x00000001"},
      {-1, "0xffffffff"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ntstatus_text(row.status), row.expected) << row.expected;
  }
}

TEST(WindowsErrorText, IsTheNumberInDecimal) {
  EXPECT_EQ(windows_error_text(5), "Windows error 5");
  EXPECT_EQ(windows_error_text(0), "Windows error 0");
  EXPECT_EQ(windows_error_text(4294967295u), "Windows error 4294967295");
}

}  // namespace
}  // namespace korvex::platform
