#include "contract/update_result.hpp"

#include <windows.h>

#include <array>

#include "contract/contract_names.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "records/json_decoder.hpp"
#include "records/json_writer.hpp"
#include "records/records.hpp"

namespace korvex {

std::string render_update_result(const UpdateOutcome& outcome) {
  if (const auto* installed = std::get_if<Installed>(&outcome)) {
    const std::array<JsonMember, 4> members{{
        {"ok", true},
        {"code", status_code_text(StatusCode::installed)},
        {"message", kInstalledMessage},
        {"version", std::string_view(installed->version)},
    }};
    return render_pretty_json(members);
  }
  const auto& error = std::get<UpdateError>(outcome);
  const std::array<JsonMember, 4> members{{
      {"ok", false},
      {"code", status_code_text(error.code)},
      {"message", std::string_view(error.message)},
      {"version", nullptr},
  }};
  return render_pretty_json(members);
}

platform::IoResult<void> write_update_result(const JobFolder& folder,
                                             const UpdateOutcome& outcome) {
  using namespace platform;
  const std::string bytes = render_update_result(outcome);
  const std::wstring temporary = folder.result_temporary();
  const std::wstring result = folder.result_file();

  // A leftover temporary file that is hidden, system or read-only would refuse the create.
  clear_leftover_attributes(temporary);
  {
    // A link planted under the temporary name is written as itself, never through: an
    // elevated updater would otherwise overwrite whatever file the link names.
    KORVEX_TRY_ASSIGN(const auto file, open_file(temporary, GENERIC_WRITE, kShareAll, CREATE_ALWAYS,
                                                 FILE_FLAG_OPEN_REPARSE_POINT));
    KORVEX_TRY(write_all(file.get(), bytes_of(bytes)));
    KORVEX_TRY(flush(file.get()));
  }

  if (exists(result)) KORVEX_TRY(delete_file(result));
  return rename_replace(temporary, result);
}

namespace {

unexpected<Refusal> malformed(std::string why) {
  return refuse("update-result.json is malformed: " + std::move(why));
}

}  // namespace

RefusalOr<std::optional<UpdateOutcome>> read_update_result(const JobFolder& folder) {
  auto bytes = platform::read_whole_file(folder.result_file());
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

}  // namespace korvex
