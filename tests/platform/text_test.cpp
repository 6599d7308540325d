#include "platform/text.hpp"

#include <gtest/gtest.h>

namespace korvex::platform {
namespace {

TEST(Widen, ConvertsValidUtf8Exactly) {
  EXPECT_EQ(widen("C:\\Korvex\\Korvex.exe"), L"C:\\Korvex\\Korvex.exe");
  EXPECT_EQ(widen("\xC3\xA9"), std::wstring(1, wchar_t(0xE9)));
  EXPECT_EQ(widen("\xE2\x82\xAC"), std::wstring(1, wchar_t(0x20AC)));
  // U+1F600 becomes a surrogate pair.
  EXPECT_EQ(widen("\xF0\x9F\x98\x80"), (std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}));
  EXPECT_EQ(widen(std::string_view("a\0b", 3)), std::wstring(L"a\0b", 3));
}

TEST(NarrowLossy, ReplacesUnpairedSurrogates) {
  EXPECT_EQ(narrow_lossy(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}), "\xF0\x9F\x98\x80");
  EXPECT_EQ(narrow_lossy(std::wstring{L'a', wchar_t(0xD800), L'b'}),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(narrow_lossy(std::wstring{wchar_t(0xDC00)}), "\xEF\xBF\xBD");
}

TEST(NarrowExact, RefusesUnpairedSurrogates) {
  EXPECT_EQ(narrow_exact(L"Korvex.exe"), "Korvex.exe");
  EXPECT_FALSE(narrow_exact(std::wstring{L'a', wchar_t(0xD800)}).has_value());
  EXPECT_FALSE(narrow_exact(std::wstring{wchar_t(0xDFFF), L'a'}).has_value());
}

}  // namespace
}  // namespace korvex::platform
