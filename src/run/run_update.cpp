#include "run/internal/run_update.hpp"

#include "contract/contract_names.hpp"
#include "contract/in_progress_marker.hpp"
#include "contract/job_checks.hpp"
#include "contract/update_result.hpp"
#include "install/install_limits.hpp"
#include "install/install_names.hpp"
#include "install/install_staged_copy.hpp"
#include "install/stage_beside_target.hpp"
#include "install/wait_for_parent_exit.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "platform/text.hpp"
#include "run/read_job.hpp"
#include "run/relaunch.hpp"
#include "verify/check_staged_executable.hpp"
#include "verify/open_release.hpp"

namespace korvex {
namespace {

constexpr std::string_view kExpectedJob = "Expected --job";
constexpr int kExitInstalled = 0;
constexpr int kExitFailed = 1;
// A failed preparation exits as a wrong command line does, with the usage line's code.
constexpr int kExitPreparationFailed = kUsageExitCode;

// The marker is removed after a failed preparation only where the job path, as given,
// names a folder without any help from the current directory.
void clear_marker_beside_job(const std::wstring& job_path) {
  if (!platform::is_absolute(job_path)) return;
  if (const auto folder = platform::parent_folder(job_path)) {
    clear_in_progress_marker(JobFolder(*folder));
  }
}

int fail_preparation(const std::wstring& job_path, std::string_view line) {
  platform::print_error_line(line);
  clear_marker_beside_job(job_path);
  return kExitPreparationFailed;
}

void delete_consumed_job_file(const std::wstring& job_path, const JobFolder& job_folder) {
  const auto name = platform::file_name(job_path);
  if (!name) return;
  const auto text = platform::narrow_exact(*name);
  if (!text || !is_consumed_job_file_name(*text)) return;
  const auto folder = platform::parent_folder(job_path);
  if (!folder) return;
  const auto canonical = platform::canonicalize(*folder);
  if (!canonical || !platform::paths_equal(*canonical, job_folder.path())) return;
  (void)platform::delete_file(job_path);
}

}  // namespace

RunReport run_update(const Job& job, const JobFolder& folder) {
  RunReport report;
  const auto end_with = [&report](UpdateOutcome outcome) {
    report.outcome = std::move(outcome);
    return std::move(report);
  };

  JobCheck check = check_job(job, folder);
  report.validated_target = std::move(check.validated_target);
  if (!check.checked) return end_with(std::move(check.checked.error()));
  const CheckedJob& checked = *check.checked;
  const auto manifest = open_release(job.envelope, job.channel);
  if (!manifest) return end_with(manifest.error());
  if (auto staged = check_staged_executable(checked.staged_exe, *manifest); !staged) {
    return end_with(staged.error());
  }

  if (auto waited = wait_for_parent_exit(job.parent_pid, kParentWaitTimeout); !waited) {
    return end_with(waited.error());
  }
  report.parent_waited = true;
  const auto staging = stage_beside_target(checked.staged_exe, checked.target, *manifest);
  if (!staging) return end_with(staging.error());
  const std::wstring rollback = platform::replace_extension(checked.target, kRollbackExtension);
  if (auto installed =
          install_staged_copy(checked.target, *staging, rollback, *manifest, kInstallLimits);
      !installed) {
    return end_with(installed.error());
  }
  // The download has served its purpose; a copy left behind harms nothing.
  (void)platform::delete_file(checked.staged_exe);
  return end_with(Installed{manifest->version});
}

int run_updater(std::span<const std::wstring> arguments) {
  if (arguments.size() != 2) {
    platform::print_error_line(kUsageLine);
    return kUsageExitCode;
  }
  if (arguments[0] != kJobOption) {
    platform::print_error_line(kExpectedJob);
    return kExitPreparationFailed;
  }
  const std::wstring& job_path = arguments[1];

  auto job = read_job(job_path);
  if (!job) {
    if (const auto* io = std::get_if<platform::IoError>(&job.error())) {
      return fail_preparation(job_path, "Cannot read update job: " + io->text());
    }
    return fail_preparation(job_path,
                            "Invalid update job: " + std::get<DecodeError>(job.error()).text());
  }
  auto folder = check_job_paths(job_path, *job);
  if (!folder) return fail_preparation(job_path, error_line(folder.error()));

  RunReport report = run_update(*job, *folder);

  const auto recorded = write_update_result(*folder, report.outcome);
  if (!recorded) {
    platform::print_error_line("Cannot record update result: " + recorded.error().text());
  }
  report.result_recorded = recorded.has_value();
  clear_in_progress_marker(*folder);
  delete_consumed_job_file(job_path, *folder);
  relaunch_application(*job, report, kParentWaitTimeout);

  if (const auto* error = std::get_if<UpdateError>(&report.outcome)) {
    platform::print_error_line(error_line(*error));
    return kExitFailed;
  }
  return kExitInstalled;
}

}  // namespace korvex
