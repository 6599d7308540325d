// The release notes that korvex-release publish --notes put beside the feed, shown only
// when their SHA-256 is the one that the feed's signed statement names with the release
// offered (records/feed_statement.hpp), so that notes a host changed are never shown.
#pragma once

#include <optional>
#include <string>

#include "errors/refusal.hpp"
#include "online/check_for_update.hpp"

namespace korvex::dialog {

// `notes` when their SHA-256 is `notes_sha256` and they are UTF-8; a refusal otherwise,
// and when the statement names no notes.
[[nodiscard]] RefusalOr<std::string> checked_notes(std::string notes,
                                                   const std::optional<std::string>& notes_sha256);

// "{feed}-notes.txt" beside `request.feed_url`, fetched with the request's network settings
// (at most kNotesSizeCap bytes) and checked against `check.notes_sha256`: the notes, or a
// refusal (then no notes are shown). Nothing is fetched when the statement names no notes.
// The request's cancel ends the fetch as it ends the check ("Stopped waiting for {url}.").
[[nodiscard]] RefusalOr<std::string> fetch_signed_notes(const app::UpdateCheckRequest& request,
                                                        const app::UpdateCheck& check);

}  // namespace korvex::dialog
