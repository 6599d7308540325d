#include "jobstate/release_record_file.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>

#include "contract/failure_recurrence.hpp"
#include "contract/update_result.hpp"
#include "jobstate/inputs.hpp"
#include "jobstate/kit_names.hpp"
#include "jobstate/marked_update.hpp"
#include "jobstate/release_record.hpp"
#include "jobstate/updater_output.hpp"
#include "jobstate/version_order.hpp"
#include "platform/clock.hpp"
#include "platform/expected.hpp"
#include "platform/file_time.hpp"
#include "platform/files.hpp"
#include "platform/output_file.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "records/json_decoder.hpp"
#include "records/json_writer.hpp"
#include "verify/check_staged_executable.hpp"

namespace korvex::app {
namespace {

// Enough for every release that an application may offer in a long while; the oldest
// failure goes first.
constexpr std::size_t kMaxRecordedReleases = 32;

// How long a record that another process reads may keep a new one from replacing it.
constexpr std::chrono::milliseconds kBusyFor{2000};

constexpr std::string_view kNoResultMessage =
    "Korvex-Updater.exe ended without recording a result.";

constexpr std::uint32_t kMostFailures = std::numeric_limits<std::uint32_t>::max();

std::wstring record_path(const JobFolder& folder) { return folder.file(kReleaseRecordName); }

// ---- reading: what does not fit the kit's own form is dropped, member by member
// Read by hand, not through the schema decoder, which refuses a record whole: a record that
// an older kit wrote, or one with a member spoilt, must still load what it can, since it
// only keeps failures from repeating.

const std::string* text_member(const JsonObject& object, std::string_view name) {
  const JsonValue* value = object.find(name);
  return value != nullptr ? std::get_if<std::string>(&value->value) : nullptr;
}

std::optional<RecordedRelease> release_from(const JsonValue& value) {
  const auto* object = std::get_if<JsonObject>(&value.value);
  if (object == nullptr) return std::nullopt;
  const std::string* version = text_member(*object, "version");
  const std::string* sha256 = text_member(*object, "sha256");
  if (version == nullptr || sha256 == nullptr) return std::nullopt;
  RecordedRelease release{*version, *sha256, {}};
  if (const std::string* code = text_member(*object, "code")) {
    release.failures.code = status_code_named(*code);
    if (!release.failures.code) return std::nullopt;
  }
  if (const std::string* message = text_member(*object, "message")) {
    release.failures.message = *message;
  }
  if (const JsonValue* refused = object->find("refused")) {
    const bool* flag = std::get_if<bool>(&refused->value);
    release.failures.refused = flag != nullptr && *flag;
  }
  if (const JsonValue* failures = object->find("failures")) {
    const auto* count = std::get_if<std::uint64_t>(&failures->value);
    if (count != nullptr) {
      release.failures.failure_count =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(*count, kMostFailures));
    }
  }
  if (const JsonValue* last = object->find("last_failure")) {
    const auto* time = std::get_if<std::uint64_t>(&last->value);
    if (time != nullptr) release.failures.last_failure = *time;
  }
  return release;
}

std::optional<HandOverTarget> hand_over_target_from(const JsonValue& value) {
  const auto* object = std::get_if<JsonObject>(&value.value);
  if (object == nullptr) return std::nullopt;
  const std::string* version = text_member(*object, "version");
  const std::string* sha256 = text_member(*object, "sha256");
  const std::string* target = text_member(*object, "target_exe");
  const JsonValue* size = object->find("size");
  const auto* bytes = size != nullptr ? std::get_if<std::uint64_t>(&size->value) : nullptr;
  if (version == nullptr || sha256 == nullptr || target == nullptr || bytes == nullptr) {
    return std::nullopt;
  }
  return HandOverTarget{*version, *sha256, *bytes, *target};
}

ReleaseRecord record_from(std::string_view bytes) {
  ReleaseRecord record;
  const auto value = decode_json_value(bytes);
  if (!value) return record;
  const auto* object = std::get_if<JsonObject>(&value->value);
  if (object == nullptr) return record;
  if (const JsonValue* handed_over = object->find("handed_over")) {
    record.handed_over = release_from(*handed_over);
  }
  if (const JsonValue* last = object->find("last_hand_over")) {
    record.last_hand_over = hand_over_target_from(*last);
  }
  if (const JsonValue* installed = object->find("installed_at")) {
    if (const auto* time = std::get_if<std::uint64_t>(&installed->value)) {
      record.installed_at = *time;
    }
  }
  if (const JsonValue* releases = object->find("releases")) {
    if (const auto* list = std::get_if<JsonArray>(&releases->value)) {
      for (const JsonValue& entry : *list) {
        if (auto release = release_from(entry)) record.releases.push_back(std::move(*release));
      }
    }
  }
  return record;
}

RefusalOr<ReleaseRecord> read_release_record(const JobFolder& folder) {
  auto bytes = platform::read_whole_file(record_path(folder));
  if (!bytes) {
    const platform::IoError& error = bytes.error();
    if (error.is_not_found()) return ReleaseRecord{};
    return refuse("Cannot read the record of failed releases: " + error.text());
  }
  return record_from(*bytes);
}

// ---- writing: one release a line

std::string render_release(const RecordedRelease& release, bool with_failures) {
  if (!with_failures) {
    const std::array<JsonMember, 2> members{{
        {"version", std::string_view(release.version)},
        {"sha256", std::string_view(release.sha256)},
    }};
    return render_json_line(members);
  }
  const ReleaseFailures& failures = release.failures;
  JsonMember code{"code", nullptr};
  if (failures.code) code.value = status_code_text(*failures.code);
  const std::array<JsonMember, 7> members{{
      {"version", std::string_view(release.version)},
      {"sha256", std::string_view(release.sha256)},
      code,
      {"message", std::string_view(failures.message)},
      {"refused", failures.refused},
      {"failures", std::uint64_t{failures.failure_count}},
      {"last_failure", failures.last_failure},
  }};
  return render_json_line(members);
}

std::string render_record(const ReleaseRecord& record) {
  const std::string handed_over =
      record.handed_over ? render_release(*record.handed_over, false) : std::string();
  std::vector<std::string> releases;
  for (const RecordedRelease& release : record.releases) {
    releases.push_back(render_release(release, true));
  }
  const std::string release_list = render_pretty_json_array(releases);
  JsonMember handed_over_member{"handed_over", nullptr};
  if (record.handed_over) handed_over_member.value = JsonText(handed_over);
  std::vector<JsonMember> members{handed_over_member};
  std::string last_hand_over;
  if (const auto& last = record.last_hand_over) {
    const std::array<JsonMember, 4> target{{
        {"version", std::string_view(last->version)},
        {"sha256", std::string_view(last->sha256)},
        {"size", last->size},
        {"target_exe", std::string_view(last->target_exe)},
    }};
    last_hand_over = render_json_line(target);
    members.push_back({"last_hand_over", JsonText(last_hand_over)});
  }
  if (record.installed_at) members.push_back({"installed_at", *record.installed_at});
  members.push_back({"releases", JsonText(release_list)});
  return render_pretty_json(members) + "\n";
}

// ---- the outcome of the last hand-over

// Whether `a` and `b` (a recorded release, a hand-over or a manifest) are the same release:
// the same version with the same bytes.
bool same_release(const auto& a, const auto& b) {
  return a.version == b.version && a.sha256 == b.sha256;
}

// The failures recorded for this release, if any.
const ReleaseFailures* failures_of(const ReleaseRecord& record, const Manifest& release) {
  for (const RecordedRelease& recorded : record.releases) {
    if (same_release(recorded, release)) return &recorded.failures;
  }
  return nullptr;
}

RecordedRelease* find_release(ReleaseRecord& record, const RecordedRelease& wanted) {
  for (RecordedRelease& release : record.releases) {
    if (same_release(release, wanted)) return &release;
  }
  return nullptr;
}

ReleaseFailures& enter_failure(ReleaseRecord& record, const RecordedRelease& handed_over,
                               std::optional<StatusCode> code, std::string message) {
  RecordedRelease* release = find_release(record, handed_over);
  if (release == nullptr) {
    if (record.releases.size() >= kMaxRecordedReleases) {
      record.releases.erase(std::min_element(
          record.releases.begin(), record.releases.end(), [](const auto& a, const auto& b) {
            return a.failures.last_failure < b.failures.last_failure;
          }));
    }
    record.releases.push_back({handed_over.version, handed_over.sha256, {}});
    release = &record.releases.back();
  }
  ReleaseFailures& failures = release->failures;
  failures.code = code;
  failures.message = std::move(message);
  failures.refused =
      code.has_value() && recurrence_of({*code, failures.message}) == Recurrence::lasting;
  if (failures.failure_count < kMostFailures) ++failures.failure_count;
  failures.last_failure = platform::system_time_nanoseconds();
  return failures;
}

// Enters what the finished run of the last hand-over left: an installed release is taken
// off the record, a failure is entered, and no result at all counts as a failure too.
void enter_outcome(ReleaseRecord& record, const JobFolder& folder) {
  const RecordedRelease handed_over = std::move(*record.handed_over);
  record.handed_over.reset();
  record.installed_at.reset();
  const auto outcome = read_update_result(folder);
  if (!outcome) {
    enter_failure(record, handed_over, std::nullopt, outcome.error().line());
    return;
  }
  // An updater that ended before it recorded a result (killed with the application's
  // job, say) may have put the release in place: that is no failure.
  const bool installed_without_result = !outcome->has_value() && record.last_hand_over &&
                                        same_release(*record.last_hand_over, handed_over) &&
                                        hand_over_installed(*record.last_hand_over) == true;
  if (!outcome->has_value() && !installed_without_result) {
    enter_failure(record, handed_over, std::nullopt,
                  updater_output(folder).value_or(std::string(kNoResultMessage)));
    return;
  }
  if (const auto* error = outcome->has_value() ? std::get_if<UpdateError>(&**outcome) : nullptr) {
    enter_failure(record, handed_over, error->code, error->message);
    return;
  }
  std::erase_if(record.releases,
                [&](const RecordedRelease& release) { return same_release(release, handed_over); });
  // An application started after this moment runs the release, and its version tells
  // whether the release is what it says. Without a recorded result there is no such moment.
  if (outcome->has_value() && record.last_hand_over &&
      same_release(*record.last_hand_over, handed_over)) {
    if (const auto written = platform::last_write_ticks(folder.result_file())) {
      record.installed_at = *written;
    }
  }
}

}  // namespace

std::optional<bool> hand_over_installed(const HandOverTarget& hand_over) {
  const Manifest release{
      .version = hand_over.version, .size = hand_over.size, .sha256 = hand_over.sha256};
  const auto checked = check_staged_executable(platform::widen(hand_over.target_exe), release);
  if (checked) return true;
  if (checked.error().code == StatusCode::artifact_mismatch) return false;
  return std::nullopt;
}

std::optional<HandOverTarget> recorded_last_hand_over(const JobFolder& folder) {
  auto record = read_release_record(folder);
  if (!record) return std::nullopt;
  return record->last_hand_over;
}

RefusalOr<ReleaseRecord> settled_release_record(const JobFolder& folder, bool claimed,
                                                const std::optional<std::string>& running_version) {
  auto record = read_release_record(folder);
  if (!record) return record;
  bool changed = false;
  if (record->handed_over) {
    if (!claimed && running_marked_updater(folder)) return record;  // not known yet
    enter_outcome(*record, folder);
    changed = true;
  }
  if (running_version) changed = enter_running_version(*record, *running_version) || changed;
  if (changed) KORVEX_TRY(write_release_record(folder, *record));
  return record;
}

bool enter_running_version(ReleaseRecord& record, std::string_view running_version) {
  if (record.handed_over || !record.installed_at || !record.last_hand_over) return false;
  const auto running = version_numbers(running_version);
  if (!running) return false;
  // The system stamps both times from the same clock, whose tick may hold the result's
  // write and the start of the application that the updater then starts again: equal
  // times count as after.
  const auto started = platform::process_creation_time(GetCurrentProcess());
  if (!started || *started < *record.installed_at) return false;
  record.installed_at.reset();
  const HandOverTarget& installed = *record.last_hand_over;
  if (version_numbers(installed.version) == running) return true;
  // Another executable put back since (by the user, or another updater) says nothing of
  // the release.
  if (hand_over_installed(installed) != true) return true;
  ReleaseFailures& failures = enter_failure(
      record, {installed.version, installed.sha256, {}}, StatusCode::artifact_mismatch,
      "Release " + installed.version + " was installed but runs as " +
          std::string(running_version));
  failures.refused = true;
  return true;
}

RefusalOr<void> write_release_record(const JobFolder& folder, const ReleaseRecord& record) {
  // Another instance of the application may be reading the record at this moment.
  if (auto written = platform::replace_output_file_patiently(record_path(folder),
                                                             render_record(record), kBusyFor);
      !written) {
    return refuse("Cannot write the record of failed releases: " + written.error().text(),
                  RefusalKind::local_disk);
  }
  return {};
}

const ReleaseFailures* lasting_failures(const ReleaseRecord& record, const Manifest& release,
                                        bool retry) {
  const ReleaseFailures* failures = failures_of(record, release);
  if (failures == nullptr || !failures->refused || !failures->code || retry) return nullptr;
  return failures;
}

RefusalOr<void> check_failed_before(const ReleaseRecord& record, const Manifest& release,
                                    bool retry) {
  const ReleaseFailures* failures = lasting_failures(record, release, retry);
  if (failures == nullptr) return {};
  const UpdateError last{*failures->code, failures->message};
  return refuse("Release " + release.version +
                " failed on this machine before and is not handed over again unless a "
                "retry is asked for: " +
                error_line(last));
}

RefusalOr<std::optional<ReleaseFailures>> release_failures(std::string_view job_folder,
                                                           std::string_view version,
                                                           std::string_view sha256) {
  KORVEX_TRY_ASSIGN(const JobFolder folder, absolute_job_folder(job_folder));
  KORVEX_TRY_ASSIGN(const auto record, settled_release_record(folder));
  const Manifest release{.version = std::string(version), .sha256 = std::string(sha256)};
  const ReleaseFailures* failures = failures_of(record, release);
  if (failures == nullptr) return std::nullopt;
  return *failures;
}

}  // namespace korvex::app
