// The release notes that publish --notes takes: read and checked before anything of the
// site is written, so that notes the kit would not show are never published.
#pragma once

#include <string>

#include "errors/refusal.hpp"

namespace korvex::release {

// The notes in `notes_file`: UTF-8, at most kNotesSizeCap bytes (records/feed_statement.hpp).
[[nodiscard]] RefusalOr<std::string> read_release_notes(const std::wstring& notes_file);

}  // namespace korvex::release
