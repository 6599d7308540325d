#include "app/update_in_progress.hpp"

#include <array>
#include <limits>

#include "app/internal/inputs.hpp"
#include "app/internal/release_checks.hpp"
#include "app/internal/progress_marker.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/output_file.hpp"
#include "platform/path_rules.hpp"
#include "platform/unique_handle.hpp"
#include "records/json_decoder.hpp"
#include "records/json_writer.hpp"
#include "run/run_names.hpp"
#include "platform/process.hpp"

namespace korvex::app {
namespace {

constexpr std::string_view kProcessIdMember = "updater_process_id";
constexpr std::string_view kCreatedMember = "updater_created";
// Process ids are DWORDs: a larger number names no process.
constexpr std::uint64_t kLargestProcessId = std::numeric_limits<DWORD>::max();

std::optional<std::uint64_t> number_member(const JsonObject& object, std::string_view name) {
  const JsonValue* value = object.find(name);
  if (value == nullptr) return std::nullopt;
  const auto* number = std::get_if<std::uint64_t>(&value->value);
  if (number == nullptr) return std::nullopt;
  return *number;
}

std::wstring marker_path(const std::wstring& job_folder) {
  return platform::join_path(job_folder, std::wstring(kInProgressMarkerName));
}

}  // namespace

platform::IoResult<UpdaterProcess> updater_process(HANDLE process) {
  const auto created = platform::process_creation_time(process);
  if (!created) return unexpected(created.error());
  return UpdaterProcess{GetProcessId(process), *created};
}

platform::IoResult<void> write_progress_marker(const std::wstring& job_folder,
                                               const UpdaterProcess& updater) {
  const std::array<JsonMember, 2> members{{
      {kProcessIdMember, std::uint64_t{updater.id}},
      {kCreatedMember, updater.created},
  }};
  return platform::write_output_file(marker_path(job_folder), render_pretty_json(members) + "\n",
                                     platform::Existing::replace);
}

platform::IoResult<std::optional<UpdaterProcess>> running_marked_updater(
    const std::wstring& job_folder, std::chrono::nanoseconds longest_run) {
  auto bytes = platform::read_whole_file(marker_path(job_folder));
  if (!bytes) {
    if (bytes.error().is_not_found()) return std::nullopt;
    return unexpected(bytes.error());
  }
  // A marker of another tool, or one cut short, names no updater: waiting on it could
  // keep the application from starting for good.
  const auto value = decode_json_value(*bytes);
  if (!value) return std::nullopt;
  const auto* object = std::get_if<JsonObject>(&value->value);
  if (object == nullptr) return std::nullopt;
  const auto id = number_member(*object, kProcessIdMember);
  const auto created = number_member(*object, kCreatedMember);
  if (!id || !created || *id > kLargestProcessId) return std::nullopt;
  const UpdaterProcess marked{static_cast<std::uint32_t>(*id), *created};

  const platform::unique_process process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, marked.id));
  if (!process) return std::nullopt;
  // Process ids are reused, under Wine at once: only the process created at the recorded
  // time is the updater.
  const auto found = updater_process(process.get());
  if (!found || *found != marked) return std::nullopt;
  if (WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) return std::nullopt;
  // A clock set back since the updater started makes it young, not old.
  const std::uint64_t now = platform::system_time_ticks();
  const std::uint64_t age_100ns = now > marked.created ? now - marked.created : 0;
  if (age_100ns > static_cast<std::uint64_t>(longest_run.count() / 100)) return std::nullopt;
  return marked;
}

RefusalOr<bool> update_in_progress(std::string_view job_folder) {
  auto folder = absolute_job_folder(job_folder);
  if (!folder) return unexpected(folder.error());
  auto running = running_marked_updater(*folder);
  if (!running) {
    return refuse("Cannot read the update-in-progress marker: " + running.error().text());
  }
  return running->has_value();
}

}  // namespace korvex::app
