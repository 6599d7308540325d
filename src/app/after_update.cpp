#include "app/after_update.hpp"

#include <windows.h>

#include <array>

#include "app/internal/inputs.hpp"
#include "app/internal/recorded_outcome.hpp"
#include "app/internal/release_checks.hpp"
#include "app/internal/version_order.hpp"
#include "app/kit_names.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "platform/text.hpp"
#include "records/json_decoder.hpp"
#include "run/run_names.hpp"

namespace korvex::app {
namespace {

// Every code that the updater records; health_failed never reaches the result.
constexpr std::array kRecordedCodes{
    StatusCode::installed,
    StatusCode::invalid_job,
    StatusCode::invalid_manifest,
    StatusCode::invalid_key,
    StatusCode::verification_failed,
    StatusCode::artifact_unavailable,
    StatusCode::artifact_mismatch,
    StatusCode::parent_wait_failed,
    StatusCode::parent_still_running,
    StatusCode::install_failed,
    StatusCode::backup_blocked,
    StatusCode::health_failed_rolled_back,
    StatusCode::rollback_failed,
};

std::optional<StatusCode> status_code_named(std::string_view text) {
  for (const StatusCode code : kRecordedCodes) {
    if (status_code_text(code) == text) return code;
  }
  return std::nullopt;
}

unexpected<KitError> malformed(std::string why) {
  return kit_failure("update-result.json is malformed: " + std::move(why));
}

}  // namespace

bool started_after_update() {
  wchar_t value[2];
  const DWORD length =
      GetEnvironmentVariableW(std::wstring(kAfterUpdateVariable).c_str(), value, 2);
  return length == 1 && value[0] == L'1';
}

KitResult<std::optional<UpdateOutcome>> recorded_outcome(const std::wstring& folder) {
  const std::wstring path = platform::join_path(folder, std::wstring(kResultFileName));
  auto bytes = platform::read_whole_file(path);
  if (!bytes) {
    if (bytes.error().is_not_found()) return std::nullopt;
    return kit_failure("Cannot read update-result.json: " + bytes.error().text());
  }
  auto result = decode_record<UpdateResult>(*bytes);
  if (!result) return malformed(result.error().text());
  const auto code = status_code_named(result->code);
  if (!code) return malformed("unknown status code \"" + result->code + "\"");
  const bool installed = *code == StatusCode::installed;
  if (result->ok != installed || result->version.has_value() != installed) {
    return malformed("`ok`, `code` and `version` disagree");
  }
  if (installed) return UpdateOutcome{Installed{std::move(*result->version)}};
  return UpdateOutcome{UpdateError{*code, std::move(result->message)}};
}

std::optional<std::string> updater_output(const std::wstring& folder) {
  auto bytes =
      platform::read_whole_file(platform::join_path(folder, std::wstring(kUpdaterOutputName)));
  if (!bytes || bytes->empty()) return std::nullopt;
  return platform::narrow_lossy(platform::widen(*bytes));
}

KitResult<LastUpdate> read_last_update(std::string_view job_folder,
                                       std::optional<std::string_view> running_version) {
  // Relative to the working folder, which the updater sets to the installation folder when
  // it starts the application again, it would name another folder.
  auto folder = absolute_job_folder(job_folder);
  if (!folder) return unexpected(folder.error());

  std::optional<VersionNumbers> running;
  if (running_version) {
    auto numbers = application_version_numbers(*running_version);
    if (!numbers) return unexpected(numbers.error());
    running = *numbers;
  }
  auto outcome = recorded_outcome(*folder);
  if (!outcome) return unexpected(outcome.error());
  LastUpdate last{std::move(*outcome), std::nullopt, std::nullopt};
  if (!last.outcome) {
    last.updater_output = updater_output(*folder);
    return last;
  }
  const auto* installed = std::get_if<Installed>(&*last.outcome);
  if (running && installed != nullptr) {
    last.runs_installed_version = version_numbers(installed->version) == running;
  }
  return last;
}

}  // namespace korvex::app
