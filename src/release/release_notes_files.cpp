/*
 * Reads a notes file whole and returns its bytes unchanged once size and encoding pass, or a
 * refusal that names the file.
 */
#include "release/release_notes_files.hpp"

#include "platform/text.hpp"
#include "records/feed_statement.hpp"
#include "release/internal/site_command_support.hpp"

namespace korvex::release {

RefusalOr<std::string> read_release_notes(const std::wstring& notes_file) {
  KORVEX_TRY_ASSIGN(std::string notes, read_input(notes_file));
  // Exactly kNotesSizeCap bytes still pass; bytes count, not characters.
  if (notes.size() > kNotesSizeCap) {
    return refuse("The release notes in " + shown(notes_file) + " are longer than " +
                  std::to_string(kNotesSizeCap) + " bytes.");
  }
  if (!platform::is_valid_utf8(notes)) {
    return refuse("The release notes in " + shown(notes_file) + " are not UTF-8.");
  }
  return notes;
}

}  // namespace korvex::release
