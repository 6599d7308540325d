#include "contract/job_checks.hpp"

#include <windows.h>

#include "contract/contract_names.hpp"
#include "install/install_names.hpp"
#include "platform/ascii.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "platform/text.hpp"

namespace korvex {
namespace {

using platform::canonicalize;
using platform::file_name;
using platform::is_absolute;
using platform::parent_folder;
using platform::paths_equal;

unexpected<UpdateError> invalid_job(std::string message) {
  return fail(StatusCode::invalid_job, std::move(message));
}

unexpected<UpdateError> invalid_job(const platform::IoError& error) {
  return invalid_job(error.text());
}

// Korvex.exe in any ASCII case.
bool is_target_name(const std::optional<std::wstring>& name) {
  return name && platform::equal_ignoring_ascii_case(*name, kTargetName);
}

bool same_parent(const std::wstring& a, const std::wstring& b) {
  const auto pa = parent_folder(a);
  const auto pb = parent_folder(b);
  if (!pa || !pb) return !pa && !pb;
  return paths_equal(*pa, *pb);
}

// The target and the updater's folder; yields the canonical target.
Result<std::wstring> check_target(const Job& job, const JobFolder& folder,
                                  const platform::IoResult<std::wstring>& updater_path) {
  const std::wstring target_exe = platform::widen(job.target_exe);
  if (!is_absolute(target_exe) || !is_target_name(file_name(target_exe))) {
    return invalid_job("Target must be the installed Korvex.exe.");
  }
  auto target_metadata = platform::link_metadata(target_exe);
  if (!target_metadata) return invalid_job(target_metadata.error());
  if (!target_metadata->is_regular_file()) return invalid_job("Target is not a regular file.");
  auto target = canonicalize(target_exe);
  if (!target) return invalid_job(target.error());

  if (!updater_path) return invalid_job(updater_path.error());
  auto updater = canonicalize(*updater_path);
  if (!updater) return invalid_job(updater.error());
  if (!same_parent(*target, *updater)) {
    return invalid_job("Updater and Korvex.exe must be installed in the same folder.");
  }
  if (const auto install_folder = parent_folder(*target);
      install_folder && paths_equal(*install_folder, folder.path())) {
    return invalid_job("Update job and result must be outside the installed executable folder.");
  }
  return std::move(*target);
}

// The downloaded executable, beside the job and not the target; yields its canonical path.
Result<std::wstring> check_staged_exe(const Job& job, const JobFolder& folder,
                                      const std::wstring& target) {
  const std::wstring staged_exe = platform::widen(job.staged_exe);
  if (!is_absolute(staged_exe)) return invalid_job(std::string(kStagedExeNotAbsolute));
  auto staged_metadata = platform::link_metadata(staged_exe);
  if (!staged_metadata) return invalid_job(staged_metadata.error());
  if (!staged_metadata->is_regular_file()) {
    return invalid_job("Staged executable is not a regular file.");
  }
  auto staged = canonicalize(staged_exe);
  if (!staged) return invalid_job(staged.error());
  const auto staged_folder = parent_folder(*staged);
  if (!staged_folder || !paths_equal(*staged_folder, folder.path()) ||
      paths_equal(*staged, target)) {
    return invalid_job("Staged executable must be beside the update job.");
  }
  return std::move(*staged);
}

}  // namespace

Result<JobFolder> check_job_paths(const std::wstring& job_path, const Job& job) {
  const std::wstring result_path = platform::widen(job.result_path);
  if (!is_absolute(job_path) || !is_absolute(result_path)) {
    return invalid_job("Update paths must be absolute.");
  }
  const auto job_parent = parent_folder(job_path);
  if (!job_parent) return invalid_job("Job has no parent directory.");
  auto job_folder = canonicalize(*job_parent);
  if (!job_folder) return invalid_job(job_folder.error());

  const auto result_parent = parent_folder(result_path);
  if (!result_parent) return invalid_job("Result has no parent directory.");
  auto result_folder = canonicalize(*result_parent);
  if (!result_folder) return invalid_job(result_folder.error());

  const auto result_name = file_name(result_path);
  if (!paths_equal(*job_folder, *result_folder) || !result_name ||
      *result_name != kResultFileName) {
    return invalid_job("Result must be update-result.json beside the job.");
  }
  return JobFolder(std::move(*job_folder));
}

JobCheck check_job(const Job& job, const JobFolder& folder) {
  if (job.schema != kJobSchema || job.parent_pid == 0 || job.parent_pid == GetCurrentProcessId()) {
    return {invalid_job("Unsupported update job or parent process."), std::nullopt};
  }
  return check_job_files(job, folder, platform::own_module_path());
}

JobCheck check_job_files(const Job& job, const JobFolder& folder,
                         const platform::IoResult<std::wstring>& updater_path) {
  auto target = check_target(job, folder, updater_path);
  if (!target) return {unexpected(std::move(target.error())), std::nullopt};
  auto staged = check_staged_exe(job, folder, *target);
  if (!staged) return {unexpected(std::move(staged.error())), std::move(*target)};
  return {CheckedJob{*target, std::move(*staged)}, std::move(*target)};
}

}  // namespace korvex
