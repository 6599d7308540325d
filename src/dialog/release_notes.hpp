// Release notes as the offer shows them: plain text, or a small subset of Markdown shown
// as plain text ("# " headings, "- " and "* " lists, **bold** and `code` marks dropped)
// with [text](https://...) links, which become the dialog's links. A link to anything but
// https stays text, with its address beside it.
#pragma once

#include <string>
#include <string_view>

namespace korvex::dialog {

// The notes (UTF-8) as the task dialog's text, its only markup <a href="...">.
[[nodiscard]] std::wstring render_release_notes(std::string_view notes);

}  // namespace korvex::dialog
