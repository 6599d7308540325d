// Starting the application again after the run.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "errors/update_outcome.hpp"
#include "records/records.hpp"

namespace korvex {

// What a run learned that decides its relaunch.
struct RunReport {
  UpdateOutcome outcome;
  // The canonical target, once check_job has passed the target and the updater's folder.
  std::optional<std::wstring> validated_target;
  bool parent_waited = false;    // wait_for_parent_exit succeeded during the run
  bool result_recorded = false;  // write_update_result succeeded
};

// Status codes after which the application may be started again.
[[nodiscard]] bool is_relaunch_eligible(StatusCode code);

// The child's environment: the given block without variables whose names begin with
// "NUITKA_" in any ASCII case, with KORVEX_AFTER_UPDATE=1, sorted by name as CreateProcessW
// requires of an environment block. Names and values are kept as they are.
[[nodiscard]] std::wstring relaunch_environment(const wchar_t* block);

// Starts target_exe as the job wrote it, detached, when the job asks for it and the run's
// report allows it. Silent: every reason not to start and every failure is ignored.
void relaunch_application(const Job& job, const RunReport& report,
                          std::chrono::milliseconds parent_wait_timeout);

}  // namespace korvex
