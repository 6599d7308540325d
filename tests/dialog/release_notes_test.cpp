// The notes' Markdown subset, and which links may open.
#include "dialog/release_notes.hpp"

#include <gtest/gtest.h>

#include "dialog/task_dialog.hpp"

namespace korvex::dialog {
namespace {

// Each row gives the notes and the exact text the dialog gets. A link to anything but https keeps
// its address as plain text in brackets. A `<` from the notes becomes U+2039, so that the only
// anchors in the result are those the renderer wrote; the `>` can stay, as it opens no tag by
// itself.
TEST(ReleaseNotes, TheMarkdownSubsetBecomesPlainTextWithHttpsLinks) {
  const struct {
    const char* notes;
    const wchar_t* shown;
  } cases[] = {
      {"Plain text.", L"Plain text."},
      {"# Heading\n## Second", L"Heading\nSecond"},
      {"- one\r\n* two\n", L"\u2022 one\n\u2022 two"},
      {"**bold** and `code`", L"bold and code"},
      {"see [notes](https://example.com/n) now",
       L"see <a href=\"https://example.com/n\">notes</a> now"},
      {"[a](https://a.example) [b](https://b.example)",
       L"<a href=\"https://a.example\">a</a> <a href=\"https://b.example\">b</a>"},
      {"[plain](http://example.com)", L"plain (http://example.com)"},
      {"[file](file:///C:/x.exe)", L"file (file:///C:/x.exe)"},
      {"<a href=\"http://evil\">x</a>", L"\u2039a href=\"http://evil\">x\u2039/a>"},
      {"[unclosed](https://x", L"[unclosed](https://x"},
      {"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(render_release_notes(c.notes), c.shown) << c.notes;
}

TEST(ReleaseNotes, OnlyHttpsLinksMayOpen) {
  EXPECT_TRUE(may_open_link(L"https://example.com/notes"));
  EXPECT_TRUE(may_open_link(L"HTTPS://example.com"));
  for (const wchar_t* url :
       {L"http://example.com", L"file:///C:/Windows/notepad.exe", L"https://", L"https://a b",
        L"https://a\"b", L"javascript:x", L"ms-settings:network", L""}) {
    EXPECT_FALSE(may_open_link(url)) << url;
  }
}

}  // namespace
}  // namespace korvex::dialog
