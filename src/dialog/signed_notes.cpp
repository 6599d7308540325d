/*
 * Fetches the release notes that lie beside the feed and hands them on only if they match the hash
 * from the update check. fetch_signed_notes does the download and leaves the decision to
 * checked_notes, which needs no network and can be called on notes from elsewhere.
 */
#include "dialog/signed_notes.hpp"

#include "net/fetch_capped.hpp"
#include "net/http_client.hpp"
#include "platform/text.hpp"
#include "records/feed_statement.hpp"
#include "verify/sha256.hpp"

namespace korvex::dialog {
namespace {

constexpr std::string_view kNoNotes = "The feed's statement names no release notes.";

}  // namespace

RefusalOr<std::string> checked_notes(std::string notes,
                                     const std::optional<std::string>& notes_sha256) {
  if (!notes_sha256) return refuse(std::string(kNoNotes));
  // The hash is taken over the bytes as received, before anything interprets them. The comparison
  // is of text, so notes_sha256 has to be spelled as sha256_hex writes it.
  if (sha256_hex(sha256(platform::bytes_of(notes))) != *notes_sha256) {
    return refuse("The release notes are not the ones that the feed's statement names.");
  }
  if (!platform::is_valid_utf8(notes)) return refuse("The release notes are not UTF-8.");
  return notes;
}

RefusalOr<std::string> fetch_signed_notes(const app::UpdateCheckRequest& request,
                                          const app::UpdateCheck& check) {
  // Tested before the client is opened, so that no request is made for notes that could not be
  // checked.
  if (!check.notes_sha256) return refuse(std::string(kNoNotes));
  const std::string notes_url = notes_name_beside(request.feed_url);
  if (notes_url.empty()) return refuse("The feed URL does not end in .json: " + request.feed_url);
  KORVEX_TRY_ASSIGN(auto client, net::HttpClient::open(request.network));
  KORVEX_TRY_ASSIGN(std::string notes,
                    net::fetch_capped(client, notes_url, kNotesSizeCap,
                                      [&request] { return request.cancel_asked(); }));
  return checked_notes(std::move(notes), check.notes_sha256);
}

}  // namespace korvex::dialog
