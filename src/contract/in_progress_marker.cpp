#include "contract/in_progress_marker.hpp"

#include <array>
#include <limits>
#include <string_view>

#include "platform/files.hpp"
#include "platform/output_file.hpp"
#include "records/json_decoder.hpp"
#include "records/json_writer.hpp"

namespace korvex {
namespace {

constexpr std::string_view kProcessIdMember = "updater_process_id";
constexpr std::string_view kCreatedMember = "updater_created";
// Process ids are DWORDs: a larger number names no process.
constexpr std::uint64_t kLargestProcessId = std::numeric_limits<std::uint32_t>::max();

std::optional<std::uint64_t> number_member(const JsonObject& object, std::string_view name) {
  const JsonValue* value = object.find(name);
  if (value == nullptr) return std::nullopt;
  const auto* number = std::get_if<std::uint64_t>(&value->value);
  if (number == nullptr) return std::nullopt;
  return *number;
}

}  // namespace

platform::IoResult<void> write_in_progress_marker(const JobFolder& folder,
                                                  const UpdaterProcess& updater) {
  const std::array<JsonMember, 2> members{{
      {kProcessIdMember, std::uint64_t{updater.id}},
      {kCreatedMember, updater.created},
  }};
  return platform::write_output_file(
      folder.in_progress_marker(), render_pretty_json(members) + "\n", platform::Existing::replace);
}

platform::IoResult<std::optional<UpdaterProcess>> read_in_progress_marker(const JobFolder& folder) {
  auto bytes = platform::read_whole_file(folder.in_progress_marker());
  if (!bytes) {
    if (bytes.error().is_not_found()) return std::nullopt;
    return unexpected(bytes.error());
  }
  const auto value = decode_json_value(*bytes);
  if (!value) return std::nullopt;
  const auto* object = std::get_if<JsonObject>(&value->value);
  if (object == nullptr) return std::nullopt;
  const auto id = number_member(*object, kProcessIdMember);
  const auto created = number_member(*object, kCreatedMember);
  if (!id || !created || *id > kLargestProcessId) return std::nullopt;
  return UpdaterProcess{static_cast<std::uint32_t>(*id), *created};
}

void clear_in_progress_marker(const JobFolder& folder) {
  (void)platform::delete_file(folder.in_progress_marker());
}

}  // namespace korvex
