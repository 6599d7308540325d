// The signed statement of a release's notes, which korvex-release publish writes beside
// the channel's feed with the notes themselves: the notes' SHA-256, the channel and the
// version, signed with the publisher key. The kit shows notes only when the statement
// verifies with its own key and names the release it offers, so that notes a host changed
// are never shown.
//
//   stable.json          the feed
//   stable-notes.txt     the notes, UTF-8, at most kNotesSizeCap bytes
//   stable-notes.json    {"payload": base64url(payload), "signature": base64url(r || s)}
//   payload              {"kind": "korvex-release-notes", "channel": ..., "version": ...,
//                         "notes_sha256": ...} on one line
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "errors/update_error.hpp"
#include "verify/publisher_key.hpp"

namespace korvex {

inline constexpr std::string_view kNotesStatementKind = "korvex-release-notes";
inline constexpr std::size_t kNotesSizeCap = 16 * 1024;
inline constexpr std::size_t kNotesStatementSizeCap = 4 * 1024;

// "{feed without .json}-notes.txt" and "-notes.json": the notes beside a feed, whose
// name ends in ".json"; empty for a feed name that does not.
[[nodiscard]] std::string notes_name_beside(std::string_view feed, std::string_view suffix);

// The payload that is signed.
[[nodiscard]] std::string notes_statement_payload(std::string_view channel,
                                                  std::string_view version,
                                                  std::string_view notes_sha256_hex);

// Verifies the statement with `key` and that it speaks of `notes` of `version` in
// `channel`. Every failure carries verification_failed.
[[nodiscard]] Status verify_notes_statement(std::string_view statement, std::string_view notes,
                                            std::string_view channel, std::string_view version,
                                            const PublisherKey& key);

}  // namespace korvex
