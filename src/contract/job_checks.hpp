// The checks between an update job and the installation, which the updater runs before it
// touches anything and the application runs before it hands over.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "contract/job_folder.hpp"
#include "errors/update_error.hpp"
#include "platform/io_error.hpp"
#include "records/records.hpp"

namespace korvex {

struct CheckedJob {
  std::wstring target;      // canonical target_exe
  std::wstring staged_exe;  // canonical staged_exe
};

// The refusal of a downloaded executable given by a relative path.
inline constexpr std::string_view kStagedExeNotAbsolute =
    "Staged executable path must be absolute.";

// Establishes where the result may be written: the canonical job folder, which the result
// path must name. Failures are printed only.
[[nodiscard]] Result<JobFolder> check_job_paths(const std::wstring& job_path, const Job& job);

// What check_job establishes: the checked paths or the first failure, and the validated
// target, the canonical target, which is known as soon as the target and the updater's
// folder have passed, so that it is there even when a later check fails.
struct JobCheck {
  Result<CheckedJob> checked;
  std::optional<std::wstring> validated_target;
};

// Establishes what may be touched.
[[nodiscard]] JobCheck check_job(const Job& job, const JobFolder& folder);

// check_job after its first check (schema and parent process), with the updater's path
// given instead of taken from the running module: what the job names on disk. An
// application checks its job with it before handing over, in its own process, whose id
// the job carries. The updater's path is canonicalized where check_job would, so that its
// error stands in the same place.
[[nodiscard]] JobCheck check_job_files(const Job& job, const JobFolder& folder,
                                       const platform::IoResult<std::wstring>& updater_path);

}  // namespace korvex
