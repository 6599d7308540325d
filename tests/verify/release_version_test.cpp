#include "verify/release_version.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace korvex {
namespace {

constexpr std::optional<VersionNumbers> kNone = std::nullopt;

struct Row {
  std::string name;
  std::string text;
  std::optional<VersionNumbers> zeros_refused;  // as the manifest rules read it
  std::optional<VersionNumbers> zeros_allowed;  // as the kit reads the application's version
};

TEST(ReleaseVersion, ReadsThreeNumbersAndNothingElse) {
  const std::vector<Row> rows = {
      {"zeros", "0.0.0", VersionNumbers{0, 0, 0}, VersionNumbers{0, 0, 0}},
      {"plain", "2.4.0", VersionNumbers{2, 4, 0}, VersionNumbers{2, 4, 0}},
      {"several digits", "10.20.30", VersionNumbers{10, 20, 30}, VersionNumbers{10, 20, 30}},
      {"largest number", "4294967295.0.4294967295", VersionNumbers{4294967295u, 0, 4294967295u},
       VersionNumbers{4294967295u, 0, 4294967295u}},
      {"one above the largest number", "4294967296.0.0", kNone, kNone},
      {"one above the largest number last", "0.0.4294967296", kNone, kNone},
      {"long run of digits", "1.2.99999999999999999999999", kNone, kNone},
      {"leading plus", "+1.2.3", VersionNumbers{1, 2, 3}, VersionNumbers{1, 2, 3}},
      {"plus in every part", "+1.+2.+3", VersionNumbers{1, 2, 3}, VersionNumbers{1, 2, 3}},
      {"plus before the largest number", "+4294967295.0.0", VersionNumbers{4294967295u, 0, 0},
       VersionNumbers{4294967295u, 0, 0}},
      {"plus before zero", "+0.0.0", VersionNumbers{0, 0, 0}, VersionNumbers{0, 0, 0}},
      // Leading zeros are looked for in the first character only.
      {"plus before a leading zero", "+01.2.3", VersionNumbers{1, 2, 3}, VersionNumbers{1, 2, 3}},
      {"leading zero", "01.2.3", kNone, VersionNumbers{1, 2, 3}},
      {"double zero", "1.00.3", kNone, VersionNumbers{1, 0, 3}},
      {"leading zero last", "1.2.03", kNone, VersionNumbers{1, 2, 3}},
      {"leading zeros before the largest number", "0004294967295.0.0", kNone,
       VersionNumbers{4294967295u, 0, 0}},
      {"lone plus", "+.2.3", kNone, kNone},
      {"two plus signs", "++1.2.3", kNone, kNone},
      {"plus after a digit", "1+.2.3", kNone, kNone},
      {"zero then plus", "0+1.2.3", kNone, kNone},
      {"minus sign", "-1.2.3", kNone, kNone},
      {"lone minus", "1.-.3", kNone, kNone},
      {"plus then minus", "+-1.2.3", kNone, kNone},
      {"empty", "", kNone, kNone},
      {"one part", "1", kNone, kNone},
      {"two parts", "1.2", kNone, kNone},
      {"four parts", "1.2.3.4", kNone, kNone},
      {"empty first part", ".1.2", kNone, kNone},
      {"empty middle part", "1..3", kNone, kNone},
      {"empty last part", "1.2.", kNone, kNone},
      {"trailing dot after three parts", "1.2.3.", kNone, kNone},
      {"only dots", "..", kNone, kNone},
      {"space before", " 1.2.3", kNone, kNone},
      {"space after", "1.2.3 ", kNone, kNone},
      {"space in a part", "1. 2.3", kNone, kNone},
      {"pre-release suffix", "1.2.3-beta", kNone, kNone},
      {"letter", "1.2.x", kNone, kNone},
      {"non-ASCII digit", "1.2.\xd9\xa3", kNone, kNone},
      {"embedded NUL", std::string("1.2\0.3", 6), kNone, kNone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parse_version(row.text), row.zeros_refused);
    EXPECT_EQ(parse_version(row.text, LeadingZeros::refused), row.zeros_refused);
    EXPECT_EQ(parse_version(row.text, LeadingZeros::allowed), row.zeros_allowed);
  }
}

// What the release tool takes from a publisher: the manifest rules' grammar without '+'
// signs and without numbers above 99999.
TEST(ReleaseVersion, ThePublishedGrammarRefusesPlusSignsAndNumbersAboveFiveDigits) {
  const struct {
    const char* name;
    const char* text;
    std::optional<VersionNumbers> numbers;
  } rows[] = {
      {"plain", "2.4.0", VersionNumbers{2, 4, 0}},
      {"largest number in every part", "99999.99999.99999", VersionNumbers{99999, 99999, 99999}},
      {"one above the largest number first", "100000.0.0", kNone},
      {"one above the largest number last", "1.2.100000", kNone},
      {"the largest number of the manifest rules", "4294967295.0.0", kNone},
      {"leading plus", "+3.0.0", kNone},
      {"plus in a later part", "3.+0.0", kNone},
      {"plus before a leading zero", "+01.2.3", kNone},
      {"leading zero", "02.4.0", kNone},
      {"two parts", "2.4", kNone},
      {"four parts", "2.4.0.0", kNone},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parse_version(row.text, kPublishedVersionGrammar), row.numbers);
  }
}

TEST(ReleaseVersion, NumbersOrderVersionsPartByPart) {
  const auto numbers = [](const char* text) { return *parse_version(text); };
  EXPECT_LT(numbers("2.4.0"), numbers("2.4.1"));
  EXPECT_LT(numbers("2.4.9"), numbers("2.10.0"));
  EXPECT_LT(numbers("9.99.99"), numbers("10.0.0"));
  EXPECT_LT(numbers("4294967294.0.0"), numbers("4294967295.0.0"));
  EXPECT_EQ(numbers("+2.4.0"), numbers("2.4.0"));
  EXPECT_GT(numbers("3.0.0"), numbers("2.4294967295.4294967295"));
}

}  // namespace
}  // namespace korvex
