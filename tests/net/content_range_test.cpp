#include "net/content_range.hpp"

#include <gtest/gtest.h>

namespace korvex::net {
namespace {

TEST(ContentRange, TakesOnlyAByteRangeWithItsPlaceInAKnownWhole) {
  struct Case {
    const char* text;
    std::optional<ContentRange> range;
  };
  const Case cases[] = {
      {"bytes 100-199/1000", ContentRange{100, 199, 1000}},
      {"bytes 0-0/1", ContentRange{0, 0, 1}},
      {"bytes 0-18446744073709551614/18446744073709551615",
       ContentRange{0, 18446744073709551614ull, 18446744073709551615ull}},
      {"bytes 100-199/*", std::nullopt},
      {"bytes */1000", std::nullopt},
      {"bytes 200-100/1000", std::nullopt},
      {"bytes 100-1000/1000", std::nullopt},
      {"bytes 100-199/1000 ", std::nullopt},
      {"bytes  100-199/1000", std::nullopt},
      {"items 100-199/1000", std::nullopt},
      {"bytes -100-199/1000", std::nullopt},
      {"bytes 100-199/18446744073709551616", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_content_range(c.text), c.range);
  }
}

}  // namespace
}  // namespace korvex::net
