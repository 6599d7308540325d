#include "contract/in_progress_marker.hpp"

#include <array>
#include <limits>
#include <string_view>

#include "platform/files.hpp"
#include "records/json_decoder.hpp"
#include "records/json_writer.hpp"

namespace korvex {
namespace {

constexpr std::string_view kProcessIdMember = "updater_process_id";
constexpr std::string_view kCreatedMember = "updater_created";
constexpr std::string_view kHandingOverIdMember = "handing_over_process_id";
constexpr std::string_view kHandingOverCreatedMember = "handing_over_created";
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

std::string render_in_progress_marker(const UpdaterProcess& process, bool handing_over) {
  const std::array<JsonMember, 2> members{{
      {handing_over ? kHandingOverIdMember : kProcessIdMember, std::uint64_t{process.id}},
      {handing_over ? kHandingOverCreatedMember : kCreatedMember, process.created},
  }};
  return render_pretty_json(members) + "\n";
}

std::optional<MarkedUpdate> decode_in_progress_marker(std::string_view bytes) {
  // Walked by hand, not through a schema: the marker holds one of two member pairs, and
  // whichever pair is whole names the process, whatever else the marker holds.
  const auto value = decode_json_value(bytes);
  if (!value) return std::nullopt;
  const auto* object = std::get_if<JsonObject>(&value->value);
  if (object == nullptr) return std::nullopt;
  const auto process = [&](std::string_view id_member,
                           std::string_view created_member) -> std::optional<UpdaterProcess> {
    const auto id = number_member(*object, id_member);
    const auto created = number_member(*object, created_member);
    if (!id || !created || *id > kLargestProcessId) return std::nullopt;
    return UpdaterProcess{static_cast<std::uint32_t>(*id), *created};
  };
  if (const auto updater = process(kProcessIdMember, kCreatedMember)) {
    return MarkedUpdate{*updater, false};
  }
  if (const auto claimant = process(kHandingOverIdMember, kHandingOverCreatedMember)) {
    return MarkedUpdate{*claimant, true};
  }
  return std::nullopt;
}

void clear_in_progress_marker(const JobFolder& folder) {
  (void)platform::delete_file(folder.in_progress_marker());
}

}  // namespace korvex
