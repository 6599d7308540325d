#include "release/release_notes_files.hpp"

#include <array>

#include "platform/output_file.hpp"
#include "platform/text.hpp"
#include "records/json_writer.hpp"
#include "release/internal/site_command_support.hpp"
#include "release/signing_key.hpp"
#include "verify/base64url.hpp"
#include "verify/notes_statement.hpp"
#include "verify/publisher_key.hpp"
#include "verify/sha256.hpp"

namespace korvex::release {
namespace {

RefusalOr<void> write_site_file(const std::wstring& site, const std::string& name,
                                std::string_view bytes) {
  const std::wstring path = site + L"\\" + platform::widen(name);
  const auto written = platform::write_output_file(path, bytes, platform::Existing::replace);
  if (!written) return refuse("Cannot write " + shown(path) + ": " + written.error().text());
  return {};
}

}  // namespace

RefusalOr<std::vector<std::string>> write_release_notes(const std::wstring& site,
                                                        const Manifest& release,
                                                        const std::wstring& notes_file,
                                                        const std::wstring& private_key_file,
                                                        const std::string& public_jwk) {
  KORVEX_TRY_ASSIGN(const std::string notes, read_input(notes_file));
  if (notes.size() > kNotesSizeCap) {
    return refuse("The release notes in " + shown(notes_file) + " are longer than " +
                  std::to_string(kNotesSizeCap) + " bytes.");
  }
  if (!platform::is_valid_utf8(notes)) {
    return refuse("The release notes in " + shown(notes_file) + " are not UTF-8.");
  }
  KORVEX_TRY_ASSIGN(const std::string private_text, read_input(private_key_file));
  const auto key = load_signing_key(private_text);
  if (!key) return refuse(key.error());
  const auto publisher = load_publisher_key_from(public_jwk);
  if (!publisher) return refuse(publisher.error());
  if (key->public_key() != *publisher) {
    return refuse("The private key in " + shown(private_key_file) +
                  " is not the pair of the public key given with --public.");
  }
  const std::string payload = notes_statement_payload(
      release.channel, release.version, sha256_hex(sha256(platform::bytes_of(notes))));
  const auto signature = sign_bytes(*key, platform::bytes_of(payload));
  if (!signature) return refuse(signature.error());
  const std::string payload_text = encode_base64url(platform::bytes_of(payload));
  const std::string signature_text = encode_base64url(*signature);
  const std::array<JsonMember, 2> members = {
      JsonMember{"payload", std::string_view(payload_text)},
      JsonMember{"signature", std::string_view(signature_text)}};
  const std::string statement = render_pretty_json(members) + "\n";
  // Checked as the kit checks it, so that notes it would not show are never published.
  if (const auto checked =
          verify_notes_statement(statement, notes, release.channel, release.version, *publisher);
      !checked) {
    return refuse(checked.error());
  }
  const std::string feed = release.channel + ".json";
  const std::string text_name = notes_name_beside(feed, ".txt");
  const std::string statement_name = notes_name_beside(feed, ".json");
  KORVEX_TRY(write_site_file(site, text_name, notes));
  KORVEX_TRY(write_site_file(site, statement_name, statement));
  return std::vector<std::string>{"notes: " + text_name + " and " + statement_name +
                                  " (signed) for " + release.version};
}

}  // namespace korvex::release
