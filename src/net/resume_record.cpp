#include "net/resume_record.hpp"

#include <array>

#include "platform/files.hpp"
#include "platform/output_file.hpp"
#include "records/json_decoder.hpp"
#include "records/json_value.hpp"
#include "records/json_writer.hpp"

namespace korvex::net {

std::string resume_record_text(const ResumeRecord& record) {
  const std::array<JsonMember, 4> members{{
      {"sha256", std::string_view(record.sha256)},
      {"size", record.size},
      {"validator", std::string_view(record.validator)},
      {"bytes", record.bytes},
  }};
  return render_pretty_json(members);
}

// Read by hand, not through the schema decoder: a record that is not exactly this one's
// form is no error to report but a download that starts afresh, so only "fits" matters.
std::optional<ResumeRecord> parse_resume_record(std::string_view text) {
  auto value = decode_json_value(text);
  if (!value) return std::nullopt;
  const auto* object = std::get_if<JsonObject>(&value->value);
  if (!object || object->size() != 4) return std::nullopt;
  const auto text_of = [&](std::string_view key) -> const std::string* {
    const JsonValue* member = object->find(key);
    return member ? std::get_if<std::string>(&member->value) : nullptr;
  };
  const auto number_of = [&](std::string_view key) -> const std::uint64_t* {
    const JsonValue* member = object->find(key);
    return member ? std::get_if<std::uint64_t>(&member->value) : nullptr;
  };
  const auto* sha256 = text_of("sha256");
  const auto* validator = text_of("validator");
  const auto* size = number_of("size");
  const auto* bytes = number_of("bytes");
  if (!sha256 || !validator || !size || !bytes || *bytes > *size) return std::nullopt;
  return ResumeRecord{*sha256, *size, *validator, *bytes};
}

std::optional<ResumeRecord> read_resume_record(const std::wstring& path) {
  auto text = platform::read_whole_file(path);
  if (!text || text->size() > 4096) return std::nullopt;
  return parse_resume_record(*text);
}

RefusalOr<void> write_resume_record(const std::wstring& path, const ResumeRecord& record) {
  if (auto written = platform::write_output_file(path, resume_record_text(record),
                                                 platform::Existing::replace);
      !written) {
    return refuse("Cannot write the download's resume record: " + written.error().text(),
                  RefusalKind::local_disk);
  }
  return {};
}

}  // namespace korvex::net
