// How wrong doubles and strings are written in "invalid type" texts.
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <string_view>

#include "records/decode_error_case.hpp"
#include "records/json_decoder.hpp"

namespace korvex {
namespace {

using test::ErrorCase;

void expect_job_errors(std::span<const ErrorCase> cases) { test::expect_errors<Job>(cases); }

TEST(ValueDescription, Doubles) {
  const ErrorCase cases[] = {
      {"fraction", "1.5",
       "invalid type: floating point `1.5`, expected struct Job at line 1 column 3"},
      {"whole number shows a fraction", "1e2",
       "invalid type: floating point `100.0`, expected struct Job at line 1 column 3"},
      {"largest plain power", "1e15",
       "invalid type: floating point `1000000000000000.0`, expected struct Job at line 1 column 4"},
      {"plain with fifteen as power", "1234567890123456.7",
       "invalid type: floating point `1234567890123456.8`, expected struct Job at line 1 column "
       "18"},
      {"smallest exponent power", "1e16",
       "invalid type: floating point `1e+16`, expected struct Job at line 1 column 4"},
      {"exponent with digits", "12345678901234567.0",
       "invalid type: floating point `1.2345678901234568e+16`, expected struct Job at line 1 "
       "column 19"},
      {"smallest plain power", "0.00001",
       "invalid type: floating point `0.00001`, expected struct Job at line 1 column 7"},
      {"plain with minus five as power", "1.23e-5",
       "invalid type: floating point `0.0000123`, expected struct Job at line 1 column 7"},
      {"largest negative exponent power", "0.000001",
       "invalid type: floating point `1e-6`, expected struct Job at line 1 column 8"},
      {"negative exponent with digits", "1.5e-7",
       "invalid type: floating point `1.5e-7`, expected struct Job at line 1 column 6"},
      {"negative plain", "-2.5",
       "invalid type: floating point `-2.5`, expected struct Job at line 1 column 4"},
      {"negative with exponent", "-1e100",
       "invalid type: floating point `-1e+100`, expected struct Job at line 1 column 6"},
      {"zero", "0.0", "invalid type: floating point `0.0`, expected struct Job at line 1 column 3"},
      {"negative zero integer", "-0",
       "invalid type: floating point `-0.0`, expected struct Job at line 1 column 2"},
      {"negative zero with exponent", "-0.0e5",
       "invalid type: floating point `-0.0`, expected struct Job at line 1 column 6"},
      {"too small", "1e-400",
       "invalid type: floating point `0.0`, expected struct Job at line 1 column 6"},
      {"too small negative", "-1e-400",
       "invalid type: floating point `-0.0`, expected struct Job at line 1 column 7"},
      {"shortest that reads back", "0.30000000000000004",
       "invalid type: floating point `0.30000000000000004`, expected struct Job at line 1 column "
       "19"},
      {"more digits than a double holds", "0.1000000000000000055511151231257827",
       "invalid type: floating point `0.1`, expected struct Job at line 1 column 36"},
      {"largest double", "1.7976931348623157e308",
       "invalid type: floating point `1.7976931348623157e+308`, expected struct Job at line 1 "
       "column 22"},
      {"smallest subnormal", "5e-324",
       "invalid type: floating point `5e-324`, expected struct Job at line 1 column 6"},
      {"integer beyond u64", "99999999999999999999",
       "invalid type: floating point `1e+20`, expected struct Job at line 1 column 20"},
      {"integer beyond i64", "-9223372036854775809",
       "invalid type: floating point `-9.223372036854776e+18`, expected struct Job at line 1 "
       "column 20"},
  };
  expect_job_errors(cases);
}

TEST(ValueDescription, Strings) {
  const ErrorCase cases[] = {
      {"plain", R"("abc")",
       R"(invalid type: string "abc", expected struct Job at line 1 column 5)"},
      {"space and apostrophe stay", R"(" it's")",
       R"(invalid type: string " it's", expected struct Job at line 1 column 7)"},
      {"quote and backslash escaped, slash not", R"("a\"b\\c\/d")",
       R"(invalid type: string "a\"b\\c/d", expected struct Job at line 1 column 12)"},
      {"tab, carriage return, line feed", R"("\t\r\n")",
       R"(invalid type: string "\t\r\n", expected struct Job at line 1 column 8)"},
      {"U+0000", R"("\u0000")",
       R"(invalid type: string "\0", expected struct Job at line 1 column 8)"},
      {"other controls", R"("\u0001\b\f\u001f")",
       R"(invalid type: string "\u{1}\u{8}\u{c}\u{1f}", expected struct Job at line 1 column 18)"},
      {"DEL", "\"\x7f\"",
       R"(invalid type: string "\u{7f}", expected struct Job at line 1 column 3)"},
      {"C1 control", R"("\u0080")",
       R"(invalid type: string "\u{80}", expected struct Job at line 1 column 8)"},
      {"no-break space", R"("\u00a0")",
       R"(invalid type: string "\u{a0}", expected struct Job at line 1 column 8)"},
      {"ideographic space", R"("\u3000")",
       R"(invalid type: string "\u{3000}", expected struct Job at line 1 column 8)"},
      {"line and paragraph separators", R"("\u2028\u2029")",
       R"(invalid type: string "\u{2028}\u{2029}", expected struct Job at line 1 column 14)"},
      {"format characters", R"("\u00ad\ufeff")",
       R"(invalid type: string "\u{ad}\u{feff}", expected struct Job at line 1 column 14)"},
      {"format character above the BMP", R"("\udb40\udc01")",
       R"(invalid type: string "\u{e0001}", expected struct Job at line 1 column 14)"},
      {"non-spacing mark", R"("e\u0301")",
       R"(invalid type: string "e\u{301}", expected struct Job at line 1 column 9)"},
      {"enclosing mark", R"("\u20dd")",
       R"(invalid type: string "\u{20dd}", expected struct Job at line 1 column 8)"},
      {"spacing mark stays", R"("\u0903")",
       "invalid type: string \"\xe0\xa4\x83\", expected struct Job at line 1 column 8"},
      {"private use", R"("\ue000\udbbf\udffd")",
       R"(invalid type: string "\u{e000}\u{ffffd}", expected struct Job at line 1 column 20)"},
      {"unassigned", R"("\u0378\udbff\udfff")",
       R"(invalid type: string "\u{378}\u{10ffff}", expected struct Job at line 1 column 20)"},
      {"printable non-ASCII stays", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"",
       "invalid type: string \"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\", expected struct Job at line "
       "1 column 11"},
  };
  expect_job_errors(cases);
}

}  // namespace
}  // namespace korvex
