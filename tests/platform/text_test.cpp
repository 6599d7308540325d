#include "platform/text.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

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

// Every step of decoding `text`: a code point, or nothing for an ill-formed part.
std::vector<std::optional<char32_t>> decode_steps(std::string_view text) {
  std::vector<std::optional<char32_t>> steps;
  for (std::size_t i = 0; i < text.size();) steps.push_back(next_utf8_code_point(text, i));
  return steps;
}

TEST(NextUtf8CodePoint, DecodesWellFormedSequencesAndSkipsEachIllFormedPartOnce) {
  constexpr std::nullopt_t kBad = std::nullopt;
  struct Row {
    const char* name;
    std::string_view text;
    std::vector<std::optional<char32_t>> steps;
  };
  const Row rows[] = {
      {"ascii", "A\x7F", {U'A', 0x7F}},
      {"two bytes", "\xC3\xA9", {0xE9}},
      {"the replacement character itself", "\xEF\xBF\xBD", {0xFFFD}},
      {"four bytes, the last code point", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
      {"lone continuation bytes", "\x80\xBF", {kBad, kBad}},
      {"overlong two bytes", "\xC0\x80", {kBad, kBad}},
      {"overlong three bytes", "\xE0\x80\x80", {kBad, kBad, kBad}},
      {"surrogate", "\xED\xA0\x80", {kBad, kBad, kBad}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {kBad, kBad, kBad, kBad}},
      {"lead bytes that never begin a sequence", "\xF5\xFF", {kBad, kBad}},
      {"truncated at the end", "\xE2\x82", {kBad}},
      {"truncated before ascii",
       "\xE2\x82"
       "A",
       {kBad, U'A'}},
      {"truncated four bytes before a sequence", "\xF0\x9F\x98\xC3\xA9", {kBad, 0xE9}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(decode_steps(row.text), row.steps) << row.name;
    const bool well_formed = std::ranges::all_of(row.steps, [](auto s) { return s.has_value(); });
    EXPECT_EQ(is_valid_utf8(row.text), well_formed) << row.name;
  }
}

TEST(Widen, ReplacesEachIllFormedPartByOneReplacementCharacter) {
  EXPECT_EQ(widen("\xE2\x82"
                  "A\xC0\x80"),
            (std::wstring{wchar_t(0xFFFD), L'A', wchar_t(0xFFFD), wchar_t(0xFFFD)}));
}

}  // namespace
}  // namespace korvex::platform
