#include "platform/ascii.hpp"

#include <gtest/gtest.h>
#include <string>

namespace korvex::platform {
namespace {

TEST(AsciiCase, OnlyAsciiLettersCompareWithoutRegardToCase) {
  struct Row {
    const char* name;
    std::wstring a;
    std::wstring b;
    bool equal;
  };
  const Row rows[] = {
      {"same", L"Korvex.exe", L"Korvex.exe", true},
      {"other case", L"Korvex.exe", L"kORVEX.EXE", true},
      {"empty", L"", L"", true},
      {"longer", L"Korvex.exe", L"Korvex.exe ", false},
      {"other letter", L"Korvex.exe", L"Korvex.exa", false},
      // The neighbours of the letters in ASCII: @ [ ` { do not fold onto each other.
      {"at and backquote", L"@", L"`", false},
      {"brackets and braces", L"[]", L"{}", false},
      // Letters beyond ASCII keep their case: E with acute, dotless i, Kelvin sign.
      {"e acute", std::wstring(1, wchar_t(0xC9)), std::wstring(1, wchar_t(0xE9)), false},
      {"dotless i", std::wstring(1, wchar_t(0x131)), L"I", false},
      {"kelvin sign", std::wstring(1, wchar_t(0x212A)), L"k", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(equal_ignoring_ascii_case(row.a, row.b), row.equal) << row.name;
    EXPECT_EQ(equal_ignoring_ascii_case(row.b, row.a), row.equal) << row.name;
  }
}

TEST(AsciiCase, PrefixComparesItsLengthAlone) {
  EXPECT_TRUE(starts_with_ignoring_ascii_case(L"nuitka_x", L"NUITKA_"));
  EXPECT_TRUE(starts_with_ignoring_ascii_case(L"NUITKA_", L"NUITKA_"));
  EXPECT_FALSE(starts_with_ignoring_ascii_case(L"NUITKA", L"NUITKA_"));
  EXPECT_FALSE(starts_with_ignoring_ascii_case(L"MY_NUITKA_", L"NUITKA_"));
}

}  // namespace
}  // namespace korvex::platform
