// A release's notes in the site, beside its channel's feed: the text, and the statement of
// its SHA-256 signed with the publisher's private key (verify/notes_statement.hpp), which
// the kit's update dialog checks before it shows them.
#pragma once

#include <string>
#include <vector>

#include "errors/refusal.hpp"
#include "records/records.hpp"

namespace korvex::release {

// Reads the notes (UTF-8, at most kNotesSizeCap bytes) and the private key, which must be
// the pair of `public_jwk`; signs the statement, verifies it as the kit will, and writes
// DIR/{channel}-notes.txt and DIR/{channel}-notes.json, each through a temporary file
// renamed into place. Returns the lines to print.
[[nodiscard]] RefusalOr<std::vector<std::string>> write_release_notes(
    const std::wstring& site, const Manifest& release, const std::wstring& notes_file,
    const std::wstring& private_key_file, const std::string& public_jwk);

}  // namespace korvex::release
