#include "verify/notes_statement.hpp"

#include <array>

#include "platform/text.hpp"
#include "records/json_decoder.hpp"
#include "records/json_value.hpp"
#include "records/json_writer.hpp"
#include "verify/base64url.hpp"
#include "verify/release_signature.hpp"
#include "verify/sha256.hpp"

namespace korvex {
namespace {

unexpected<UpdateError> refused(std::string why) {
  return unexpected(UpdateError{StatusCode::verification_failed, "Release notes " + why});
}

// The object's string member, or none.
const std::string* string_member(const JsonObject& object, std::string_view name) {
  const JsonValue* value = object.find(name);
  return value != nullptr ? std::get_if<std::string>(&value->value) : nullptr;
}

}  // namespace

std::string notes_name_beside(std::string_view feed, std::string_view suffix) {
  if (!feed.ends_with(".json")) return {};
  feed.remove_suffix(5);
  return std::string(feed) + "-notes" + std::string(suffix);
}

std::string notes_statement_payload(std::string_view channel, std::string_view version,
                                    std::string_view notes_sha256_hex) {
  const std::array<JsonMember, 4> members = {
      JsonMember{"kind", kNotesStatementKind}, JsonMember{"channel", channel},
      JsonMember{"version", version}, JsonMember{"notes_sha256", notes_sha256_hex}};
  return render_json_line(members);
}

Status verify_notes_statement(std::string_view statement, std::string_view notes,
                              std::string_view channel, std::string_view version,
                              const PublisherKey& key) {
  if (statement.size() > kNotesStatementSizeCap) return refused("statement is too long.");
  if (notes.size() > kNotesSizeCap) return refused("are too long.");
  const auto outer = decode_json_value(statement);
  const auto* object = outer ? std::get_if<JsonObject>(&outer->value) : nullptr;
  const std::string* payload_text = object ? string_member(*object, "payload") : nullptr;
  const std::string* signature_text = object ? string_member(*object, "signature") : nullptr;
  if (payload_text == nullptr || signature_text == nullptr) {
    return refused("statement is not an object with a payload and a signature.");
  }
  const auto payload = decode_base64url(*payload_text);
  const auto signature = decode_base64url(*signature_text);
  if (!payload || !signature) return refused("statement is not base64url.");
  if (!verify_release_signature(*payload, *signature, key)) {
    return refused("statement's signature is not valid for this publisher.");
  }
  const std::string_view payload_bytes(reinterpret_cast<const char*>(payload->data()),
                                       payload->size());
  const auto inner = decode_json_value(payload_bytes);
  const auto* said = inner ? std::get_if<JsonObject>(&inner->value) : nullptr;
  const std::string* kind = said ? string_member(*said, "kind") : nullptr;
  const std::string* said_channel = said ? string_member(*said, "channel") : nullptr;
  const std::string* said_version = said ? string_member(*said, "version") : nullptr;
  const std::string* digest = said ? string_member(*said, "notes_sha256") : nullptr;
  if (kind == nullptr || *kind != kNotesStatementKind || said_channel == nullptr ||
      said_version == nullptr || digest == nullptr) {
    return refused("statement is not one of release notes.");
  }
  if (*said_channel != channel || *said_version != version) {
    return refused("statement is of " + *said_version + " in " + *said_channel + ", not of " +
                   std::string(version) + " in " + std::string(channel) + ".");
  }
  if (*digest != sha256_hex(sha256(platform::bytes_of(notes)))) {
    return refused("are not the notes that were signed.");
  }
  if (!platform::is_valid_utf8(notes)) return refused("are not UTF-8.");
  return {};
}

}  // namespace korvex
