#include "install/run_health_check.hpp"

#include <windows.h>

#include "install/install_names.hpp"
#include "platform/clock.hpp"
#include "platform/command_line.hpp"
#include "platform/error_text.hpp"
#include "platform/files.hpp"
#include "platform/job_object.hpp"
#include "platform/path_rules.hpp"
#include "platform/process.hpp"
#include "platform/unique_handle.hpp"
#include "records/json_decoder.hpp"
#include "verify/check_staged_executable.hpp"

namespace korvex {
namespace {

UpdateError health_failed(std::string message) {
  return {StatusCode::health_failed, std::move(message)};
}

// The self-test inherits the null device as its standard handles and nothing else: any
// other inheritable handle of the updater, such as a pipe that a caller reads the
// updater's standard error from, would be held open by a self-test that outlives it.
// In `job` before it runs, where it can be placed there, so that nothing it starts
// escapes.
platform::IoResult<platform::StartedProcess> start_self_test(const std::wstring& target,
                                                             const std::wstring& report,
                                                             HANDLE job) {
  const std::wstring arguments[] = {std::wstring(kSelfTestArgument), report};
  return platform::start_process({
      .program = target,
      .command_line = platform::build_command_line(target, arguments),
      .working_folder = std::nullopt,  // the updater's, and its environment too
      .environment = std::nullopt,
      .start_hidden = true,
      .job = job,
  });
}

// The self-test and every process that it starts run in a job of their own, which ends
// them together: a launcher or helper left running after its self-test was ended would
// keep the failed version's code running and Korvex.exe in use, and the restore that
// follows would be refused. Closing the job's only handle ends whatever still runs in it,
// so nothing of the self-test outlives the check, nor an updater that is itself ended.
// Only a process that asks to leave may leave (CREATE_BREAKAWAY_FROM_JOB), as a crash
// reporter or an installer helper does: it could before the self-test had a job, and a
// release whose self-test starts one must not fail for that.
platform::unique_job make_self_test_job() {
  platform::unique_job job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    job.reset();
  }
  return job;
}

// The job holding the self-test, or none. An updater that runs in a job of its own
// application's may be unable to place the self-test in another (a job that allows no
// nesting, as before Windows 8, or one whose limits a nested job cannot take on). The
// update does not fail for that: the self-test then runs as a plain child, as it did
// before jobs were used, and only its first process can be ended.
void keep_job_if_placed(platform::unique_job& job, const platform::StartedProcess& started) {
  if (!started.in_given_job()) job.reset();
}

// Ends what still runs in the self-test's job with exit code 1, and waits until it has
// ended, within `limits`: termination is asynchronous, and the restore that may follow
// renames Korvex.exe, which a process that is still ending may hold. Closing the job would
// end the same processes without waiting for them. False where there is no job or it
// cannot be ended.
bool end_job_and_wait(const platform::unique_job& job, const JobEndLimits& limits) {
  return job && platform::end_job(job.get(), 1, limits.longest_wait, limits.pause).has_value();
}

// Ends the self-test with exit code 1: its whole job, or its first process where it has
// no job or ending the job fails.
void end_self_test(const platform::unique_job& job, const platform::StartedProcess& self_test,
                   const JobEndLimits& limits) {
  if (end_job_and_wait(job, limits)) return;
  self_test.terminate(1);
}

// The report as the self-test left it, or why it could not be read; the file is deleted
// either way.
platform::IoResult<std::string> take_report(const std::wstring& report) {
  auto bytes = platform::read_whole_file(report);
  (void)platform::delete_file(report);
  return bytes;
}

// Walked by hand, not through a schema: the report is the application's, and anything it
// holds beside a true "ok" is its own business.
bool says_ok(const JsonValue& report) {
  const auto* members = std::get_if<JsonObject>(&report.value);
  if (members == nullptr) return false;
  const JsonValue* ok = members->find("ok");
  if (ok == nullptr) return false;
  const auto* flag = std::get_if<bool>(&ok->value);
  return flag != nullptr && *flag;
}

}  // namespace

Result<std::wstring> health_report_path() {
  const auto folder = platform::temporary_folder();
  if (!folder) {
    return fail(StatusCode::health_failed,
                std::string(kCannotStartHealthCheckText) + folder.error().text());
  }
  return platform::join_path(*folder, std::wstring(kHealthReportPrefix) +
                                          platform::unique_name_stamp() +
                                          std::wstring(kHealthReportSuffix));
}

namespace {

// The health check; `observed_exit_code` receives the self-test's exit code once it ended
// by itself.
Status judge_self_test(const std::wstring& target, const Manifest& manifest,
                       std::chrono::milliseconds timeout, std::chrono::milliseconds poll,
                       const JobEndLimits& job_end,
                       std::optional<std::uint32_t>& observed_exit_code) {
  KORVEX_TRY_ASSIGN(const std::wstring report, health_report_path());

  // Closing the job ends what the self-test left running, on every path out of the check;
  // where the check ends it first, that end is awaited.
  platform::unique_job job = make_self_test_job();
  auto started_self_test = start_self_test(target, report, job.get());
  if (!started_self_test) {
    return unexpected(
        health_failed(std::string(kCannotStartHealthCheckText) + started_self_test.error().text()));
  }
  keep_job_if_placed(job, *started_self_test);
  const platform::unique_process& process = started_self_test->process;

  const auto started = platform::MonotonicClock::now();
  for (;;) {
    const DWORD state = WaitForSingleObject(process.get(), 0);
    if (state == WAIT_OBJECT_0) break;
    if (state != WAIT_TIMEOUT) {
      const platform::IoError error = platform::IoError::last();
      (void)end_job_and_wait(job, job_end);
      return unexpected(health_failed(error.text()));
    }
    if (platform::MonotonicClock::now() - started >= timeout) {
      end_self_test(job, *started_self_test, job_end);
      WaitForSingleObject(process.get(), INFINITE);
      (void)platform::delete_file(report);
      return unexpected(health_failed(std::string(kHealthCheckTimedOutText)));
    }
    platform::pause_for(poll);
  }
  // The self-test has ended; what it left running ends now, before it is judged.
  (void)end_job_and_wait(job, job_end);

  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process.get(), &exit_code)) {
    return unexpected(health_failed(platform::IoError::last().text()));
  }
  observed_exit_code = exit_code;

  // A missing report wins over an unparsable one, that over the exit code, and the exit
  // code over the report's verdict.
  const auto bytes = take_report(report);
  if (!bytes) {
    return unexpected(health_failed(std::string(kHealthReportMissingText) + bytes.error().text()));
  }
  const auto value = decode_json_value(*bytes);
  if (!value) return unexpected(health_failed(value.error().text()));
  if (exit_code != 0) return unexpected(health_failed(std::string(kDidNotPassText)));
  if (!says_ok(*value)) return unexpected(health_failed(std::string(kDidNotPassText)));

  // The self-test ran the file at the target path; it must still be the signed release.
  if (auto checked = check_staged_executable(target, manifest); !checked) {
    return unexpected(health_failed(std::move(checked.error().message)));
  }
  return {};
}

}  // namespace

Status run_health_check(const std::wstring& target, const Manifest& manifest,
                        std::chrono::milliseconds timeout, std::chrono::milliseconds poll,
                        const JobEndLimits& job_end) {
  return run_health_check_observed(target, manifest, timeout, poll, job_end).verdict;
}

HealthCheckRun run_health_check_observed(const std::wstring& target, const Manifest& manifest,
                                         std::chrono::milliseconds timeout,
                                         std::chrono::milliseconds poll,
                                         const JobEndLimits& job_end) {
  std::optional<std::uint32_t> exit_code;
  Status verdict = judge_self_test(target, manifest, timeout, poll, job_end, exit_code);
  return {std::move(verdict), exit_code};
}

}  // namespace korvex
