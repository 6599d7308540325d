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

unexpected<Refusal> malformed(std::string why) {
  return refuse("update-result.json is malformed: " + std::move(why));
}

}  // namespace

bool started_after_update() {
  wchar_t value[2];
  const DWORD length =
      GetEnvironmentVariableW(std::wstring(kAfterUpdateVariable).c_str(), value, 2);
  return length == 1 && value[0] == L'1';
}

RefusalOr<std::optional<UpdateOutcome>> recorded_outcome(const std::wstring& folder) {
  const std::wstring path = platform::join_path(folder, std::wstring(kResultFileName));
  auto bytes = platform::read_whole_file(path);
  if (!bytes) {
    if (bytes.error().is_not_found()) return std::nullopt;
    return refuse("Cannot read update-result.json: " + bytes.error().text());
  }
  auto result = decode_record<UpdateResult>(*bytes);
  if (!result) return malformed(result.error().text());
  // health_failed is the check's own verdict; the updater records only what the restore
  // made of it, so it never stands in a result.
  const auto code = status_code_named(result->code);
  if (!code || *code == StatusCode::health_failed)
    return malformed("unknown status code \"" + result->code + "\"");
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

RefusalOr<LastUpdate> read_last_update(std::string_view job_folder,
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
