// The words of the update dialog, from a string table per language. English is the
// default and the fallback; a language is added by adding its table in dialog_texts.cpp
// and its name to Language.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace korvex::dialog {

enum class Language {
  user_default,  // the user's interface language where a table has it, else English
  english,
  german,
};

enum class Text {
  window_title,       // "{app} update"
  offer_instruction,  // "A new version of {app} is available"
  offer_content,      // "{app} {new} is available. You have {running}."
  offer_notes_show,   // the expander of the release notes
  offer_notes_hide,
  install_and_restart,
  remind_me_later,
  skip_this_version,
  progress_instruction,  // "Downloading {app} {new}"
  progress_content,      // "{done} of {total} ({rate}/s)"
  progress_starting,
  error_instruction,  // "{app} could not be updated"
  error_details_show,
  error_details_hide,
  error_network,  // the sentences for people
  error_captive_portal,
  error_disk,
  error_release,
  error_other,
  restart_instruction,  // "{app} {new} is ready"
  restart_content,
  restart_now,
  restart_at_exit,  // "When I close {app}"
  metered_instruction,
  metered_content,  // "{size}"
  metered_download,
  metered_wait,
};

// The text in `language`, with "{app}", "{new}", "{running}" and the other fields still
// in it; English where the language's table lacks it.
[[nodiscard]] std::wstring_view text(Language language, Text id);

// `pattern` with every "{name}" of `fields` (name, value pairs) replaced.
[[nodiscard]] std::wstring fill(
    std::wstring_view pattern,
    std::initializer_list<std::pair<std::wstring_view, std::wstring_view>> fields);

// The table that Language::user_default means here.
[[nodiscard]] Language resolve(Language language);

}  // namespace korvex::dialog
