#include "dialog/signed_notes.hpp"

#include "net/fetch_capped.hpp"
#include "net/http_client.hpp"
#include "verify/notes_statement.hpp"
#include "verify/publisher_key.hpp"

namespace korvex::dialog {

RefusalOr<std::string> fetch_signed_notes(const app::UpdateCheckRequest& request,
                                          const Manifest& release) {
  const std::string notes_url = notes_name_beside(request.feed_url, ".txt");
  const std::string statement_url = notes_name_beside(request.feed_url, ".json");
  if (notes_url.empty()) return refuse("The feed URL does not end in .json: " + request.feed_url);
  KORVEX_TRY_ASSIGN(auto client, net::HttpClient::open(request.network));
  KORVEX_TRY_ASSIGN(std::string statement,
                    net::fetch_capped(client, statement_url, kNotesStatementSizeCap));
  KORVEX_TRY_ASSIGN(std::string notes, net::fetch_capped(client, notes_url, kNotesSizeCap));
  const auto key = load_publisher_key();
  if (!key) return refuse(key.error());
  const auto verified =
      verify_notes_statement(statement, notes, request.channel, release.version, *key);
  if (!verified) return refuse(verified.error());
  return notes;
}

}  // namespace korvex::dialog
