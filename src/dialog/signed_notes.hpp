// The release notes that korvex-release publish --notes put beside the feed, fetched and
// shown only when their signed statement verifies with the kit's key and names the
// release offered (verify/notes_statement.hpp).
#pragma once

#include <string>

#include "errors/refusal.hpp"
#include "online/check_for_update.hpp"
#include "records/records.hpp"

namespace korvex::dialog {

// "{feed}-notes.txt" and its statement beside `request.feed_url`, fetched with the
// request's network settings and caps; the notes when the statement verifies for
// `release`, a refusal otherwise (then no notes are shown).
[[nodiscard]] RefusalOr<std::string> fetch_signed_notes(const app::UpdateCheckRequest& request,
                                                        const Manifest& release);

}  // namespace korvex::dialog
