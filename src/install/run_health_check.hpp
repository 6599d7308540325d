// The release health check: the newly installed executable runs its offline self-test and
// writes a report, which is judged; then the installed file is checked once more.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "errors/update_error.hpp"
#include "install/install_limits.hpp"
#include "records/records.hpp"

namespace korvex {

// Its failures' messages, or their beginnings, that tell whether the self-test got to
// answer: an answer comes again, a self-test that could not answer may answer next time.
inline constexpr std::string_view kHealthCheckTimedOutText = "Release health check timed out.";
inline constexpr std::string_view kCannotStartHealthCheckText =
    "Cannot start release health check: ";
inline constexpr std::string_view kHealthReportMissingText = "Release health report is missing: ";
inline constexpr std::string_view kDidNotPassText =
    "The new executable did not pass its offline release health check.";

// "korvex-update-health-{process id}-{nanoseconds}.json" in the temporary folder.
[[nodiscard]] Result<std::wstring> health_report_path();

// Runs `target` with "--self-test" and a fresh report path, polling every `poll` and
// terminating it once `timeout` has passed. The self-test runs in a job of its own where
// the system allows one, so that no process it started outlives the call: the job is
// ended when the self-test has, and its processes awaited within `job_end`. Only the
// message of a failure matters: the restore that follows sets the run's status code.
[[nodiscard]] Status run_health_check(const std::wstring& target, const Manifest& manifest,
                                      std::chrono::milliseconds timeout,
                                      std::chrono::milliseconds poll,
                                      const JobEndLimits& job_end = kSelfTestJobEnd);

// run_health_check, and the self-test's exit code where it ended by itself: a publisher's
// tool names the cause of some codes, such as a DLL that the loader did not find.
struct HealthCheckRun {
  Status verdict;
  std::optional<std::uint32_t> exit_code;
};
[[nodiscard]] HealthCheckRun run_health_check_observed(
    const std::wstring& target, const Manifest& manifest, std::chrono::milliseconds timeout,
    std::chrono::milliseconds poll, const JobEndLimits& job_end = kSelfTestJobEnd);

}  // namespace korvex
