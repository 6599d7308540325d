// The string tables: every text in English, the second language whole, fields filled.
#include "dialog/dialog_texts.hpp"

#include <gtest/gtest.h>

namespace korvex::dialog {
namespace {

TEST(DialogTexts, EveryTextHasItsEnglishAndGermanWords) {
  for (int i = 0; i <= static_cast<int>(Text::metered_wait); ++i) {
    const auto id = static_cast<Text>(i);
    EXPECT_FALSE(text(Language::english, id).empty()) << i;
    EXPECT_FALSE(text(Language::german, id).empty()) << i;
    // Each field of the English text is in the German one too.
    for (const wchar_t* field : {L"{app}", L"{new}", L"{running}", L"{size}", L"{done}"}) {
      EXPECT_EQ(text(Language::english, id).find(field) == std::wstring_view::npos,
                text(Language::german, id).find(field) == std::wstring_view::npos)
          << i;
    }
  }
  EXPECT_EQ(text(Language::english, Text::skip_this_version), L"Skip this version");
  EXPECT_EQ(text(Language::german, Text::skip_this_version), L"Diese Version \u00fcberspringen");
}

TEST(DialogTexts, FillReplacesTheNamedFieldsAndNothingElse) {
  EXPECT_EQ(fill(L"{app} {new} is available. You have {running}.",
                 {{L"app", L"Korvex"}, {L"new", L"2.0.0"}, {L"running", L"1.0.0"}}),
            L"Korvex 2.0.0 is available. You have 1.0.0.");
  EXPECT_EQ(fill(L"{app}{app} {other} {app", {{L"app", L"K"}}), L"KK {other} {app");
  // A value that looks like a field stays as it is.
  EXPECT_EQ(fill(L"{app} {new}", {{L"app", L"{new}"}, {L"new", L"2"}}), L"{new} 2");
}

}  // namespace
}  // namespace korvex::dialog
