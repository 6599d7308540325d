#include "records/key_rotation.hpp"

#include <array>

#include "records/internal/json_reader.hpp"
#include "records/internal/record_decoder.hpp"
#include "records/json_writer.hpp"

namespace korvex {
namespace json {

template <>
struct RecordLayout<KeyRotation> {
  static constexpr std::string_view kName = "KeyRotation";
  static constexpr UnknownMembers kUnknownMembers = UnknownMembers::refuse;
  static constexpr std::array kMembers{
      member<MemberKind::u32, &KeyRotation::schema>("schema"),
      member<MemberKind::string, &KeyRotation::from>("from"),
      member<MemberKind::string, &KeyRotation::to>("to"),
      member<MemberKind::string, &KeyRotation::signature>("signature"),
  };
};

}  // namespace json

expected<KeyRotation, DecodeError> decode_key_rotation(std::string_view bytes) {
  json::Reader reader(bytes);
  KeyRotation statement;
  if (!json::read_record(reader, statement) || !reader.finish()) {
    return unexpected(reader.error());
  }
  return statement;
}

std::string render_key_rotation(const KeyRotation& statement) {
  const JsonMember members[] = {{"schema", std::uint64_t{statement.schema}},
                                {"from", std::string_view(statement.from)},
                                {"to", std::string_view(statement.to)},
                                {"signature", std::string_view(statement.signature)}};
  return render_pretty_json(members) + "\n";
}

std::string key_rotation_signed_text(std::string_view from, std::string_view to) {
  return "korvex key rotation " + std::to_string(kKeyRotationSchema) + "\nfrom " +
         std::string(from) + "\nto " + std::string(to) + "\n";
}

}  // namespace korvex
