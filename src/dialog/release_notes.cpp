/*
 * Turns release notes into the text of a task dialog, one line at a time. render_release_notes
 * splits the text and render_line handles list marks, headings and links; text outside a link's
 * address passes through plain, so the only markup in the result is what render_line writes
 * itself.
 */
#include "dialog/release_notes.hpp"

#include "dialog/task_dialog.hpp"
#include "platform/text.hpp"

namespace korvex::dialog {
namespace {

// A "<" that would begin a tag of the dialog's link markup is shown as a look-alike, so
// that notes cannot make a link that the Markdown did not.
std::wstring plain(std::wstring_view text) {
  std::wstring out;
  for (const wchar_t c : text) {
    if (c == L'*' || c == L'`') continue;
    out += c == L'<' ? L'\u2039' : c;
  }
  return out;
}

std::wstring render_line(std::wstring_view line) {
  std::wstring out;
  if (line.starts_with(L"- ") || line.starts_with(L"* ")) {
    out += L"\u2022 ";
    line.remove_prefix(2);
  } else {
    while (line.starts_with(L"#")) line.remove_prefix(1);
    if (line.starts_with(L" ")) line.remove_prefix(1);
  }
  while (!line.empty()) {
    const std::size_t open = line.find(L'[');
    // A failed search hands its npos on to the next, so one check of close covers all three. In
    // "[a](b) c" they find 0, 2 and 5: the label is "a", the address "b", and " c" is left for the
    // next round.
    const std::size_t middle = open == std::wstring_view::npos ? open : line.find(L"](", open);
    const std::size_t close = middle == std::wstring_view::npos ? middle : line.find(L')', middle);
    if (close == std::wstring_view::npos) {
      out += plain(line);
      break;
    }
    out += plain(line.substr(0, open));
    const std::wstring_view label = line.substr(open + 1, middle - open - 1);
    const std::wstring_view url = line.substr(middle + 2, close - middle - 2);
    if (may_open_link(url)) {
      // The address goes in unescaped; may_open_link has refused quotes and spaces, so it cannot
      // end the attribute early.
      out += L"<a href=\"" + std::wstring(url) + L"\">" + plain(label) + L"</a>";
    } else {
      out += plain(label) + L" (" + plain(url) + L")";
    }
    line.remove_prefix(close + 1);
  }
  return out;
}

}  // namespace

std::wstring render_release_notes(std::string_view notes) {
  const std::wstring text = platform::widen(notes);
  std::wstring out;
  std::size_t at = 0;
  // "<=" lets an empty last line through, and at = end + 1 then ends the loop. Blank lines between
  // others are kept, those at the start and end are dropped.
  while (at <= text.size()) {
    std::size_t end = text.find(L'\n', at);
    if (end == std::wstring::npos) end = text.size();
    std::wstring_view line(text.data() + at, end - at);
    if (line.ends_with(L'\r')) line.remove_suffix(1);
    if (!out.empty()) out += L'\n';
    out += render_line(line);
    at = end + 1;
  }
  while (out.ends_with(L'\n')) out.pop_back();
  return out;
}

}  // namespace korvex::dialog
