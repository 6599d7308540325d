#include "net/byte_size_text.hpp"

#include <gtest/gtest.h>

namespace korvex::net {
namespace {

TEST(ByteSizeText, OneDecimalRoundedDown) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {1023, "1023 bytes"},
      {1024, "1.0 KiB"},
      {1024 * 1024 - 1, "1023.9 KiB"},
      {4404019, "4.1 MiB"},  // 4.19999 MiB
      {4404020, "4.2 MiB"},
      {62914560, "60.0 MiB"},
      {12897484, "12.2 MiB"},
      {2147483648ull, "2.0 GiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(byte_size_text(c.bytes), c.text);
  }
}

}  // namespace
}  // namespace korvex::net
