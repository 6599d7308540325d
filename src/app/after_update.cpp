#include "app/after_update.hpp"

#include <windows.h>

#include <array>

#include "app/internal/inputs.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"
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

KitResult<LastUpdate> read_last_update(std::string_view job_folder) {
  auto folder = path_input("The job folder", job_folder);
  if (!folder) return unexpected(folder.error());
  // Relative to the working folder, which the updater sets to the installation folder when
  // it starts the application again, it would name another folder.
  if (!platform::is_absolute(*folder))
    return kit_failure("The job folder must be an absolute path.");

  const std::wstring path = platform::join_path(*folder, std::wstring(kResultFileName));
  auto bytes = platform::read_whole_file(path);
  if (!bytes) {
    const platform::IoError& error = bytes.error();
    if (error.kind == platform::IoError::Kind::os &&
        (error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND)) {
      return LastUpdate{};
    }
    return kit_failure("Cannot read update-result.json: " + error.text());
  }
  auto result = decode_record<UpdateResult>(*bytes);
  if (!result) return malformed(result.error().text());
  const auto code = status_code_named(result->code);
  if (!code) return malformed("unknown status code \"" + result->code + "\"");
  const bool installed = *code == StatusCode::installed;
  if (result->ok != installed || result->version.has_value() != installed) {
    return malformed("`ok`, `code` and `version` disagree");
  }
  if (installed) return LastUpdate{Installed{std::move(*result->version)}};
  return LastUpdate{UpdateError{*code, std::move(result->message)}};
}

}  // namespace korvex::app
