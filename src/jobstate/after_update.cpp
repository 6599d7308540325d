/*
 * Answers two questions when the application starts: whether the environment says the updater
 * launched it, and how the last update ended. The second checks its inputs first, then reads the
 * recorded result; only without one does it turn to the updater's output and the recorded
 * hand-over.
 */
#include "jobstate/after_update.hpp"

#include <windows.h>

#include "contract/contract_names.hpp"
#include "contract/update_result.hpp"
#include "jobstate/inputs.hpp"
#include "jobstate/release_record_file.hpp"
#include "jobstate/updater_output.hpp"
#include "jobstate/version_order.hpp"
#include "platform/expected.hpp"

namespace korvex::app {

bool started_after_update() {
  wchar_t value[2];
  // Two characters hold "1" and its terminator. An unset variable gives length 0, and a longer
  // value such as "10" gives the size it needs, 3, so neither passes.
  const DWORD length =
      GetEnvironmentVariableW(std::wstring(kAfterUpdateVariable).c_str(), value, 2);
  return length == 1 && value[0] == L'1';
}

RefusalOr<LastUpdate> read_last_update(std::string_view job_folder,
                                       std::optional<std::string_view> running_version) {
  // Relative to the working folder, which the updater sets to the installation folder when
  // it starts the application again, it would name another folder.
  KORVEX_TRY_ASSIGN(const JobFolder folder, absolute_job_folder(job_folder));

  std::optional<VersionNumbers> running;
  if (running_version) {
    KORVEX_TRY_ASSIGN(running, application_version_numbers(*running_version));
  }
  KORVEX_TRY_ASSIGN(auto outcome, read_update_result(folder));
  LastUpdate last{std::move(outcome), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  if (!last.outcome) {
    last.updater_output = updater_output(folder);
    if (const auto hand_over = recorded_last_hand_over(folder)) {
      last.installed_without_result = hand_over_installed(*hand_over);
      // Tests that there is an answer, not that it is true: false also sets the version.
      if (last.installed_without_result) last.handed_over_version = hand_over->version;
    }
    return last;
  }
  const auto* installed = std::get_if<Installed>(&*last.outcome);
  if (running && installed != nullptr) {
    last.runs_installed_version = version_numbers(installed->version) == running;
  }
  return last;
}

}  // namespace korvex::app
