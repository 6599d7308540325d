// The update job: reading it, and the checks between the job and the installation.
#pragma once

#include "platform/expected.hpp"
#include <optional>
#include <string>
#include <variant>

#include "platform/error_text.hpp"
#include "platform/io_error.hpp"
#include "records/json_decoder.hpp"
#include "records/records.hpp"
#include "errors/update_error.hpp"

namespace korvex {

struct JobPaths {
  std::wstring job_folder;   // canonical
  std::wstring result_file;  // job_folder joined with "update-result.json"
};

struct CheckedJob {
  std::wstring target;      // canonical target_exe
  std::wstring staged_exe;  // canonical staged_exe
};

// Why a job could not be read: the file, or its bytes.
using ReadJobError = std::variant<platform::IoError, DecodeError>;

[[nodiscard]] expected<Job, ReadJobError> read_job(const std::wstring& job_path);

// The refusal of a downloaded executable given by a relative path.
inline constexpr std::string_view kStagedExeNotAbsolute =
    "Staged executable path must be absolute.";

// Establishes where the result may be written. Failures are printed only.
[[nodiscard]] Result<JobPaths> check_job_paths(const std::wstring& job_path, const Job& job);

// What check_job establishes: the checked paths or the first failure, and the validated
// target, the canonical target, which is known as soon as the target and the updater's
// folder have passed, so that it is there even when a later check fails.
struct JobCheck {
  Result<CheckedJob> checked;
  std::optional<std::wstring> validated_target;
};

// Establishes what may be touched.
[[nodiscard]] JobCheck check_job(const Job& job, const JobPaths& paths);

// check_job after its first check (schema and parent process), with the updater's path
// given instead of taken from the running module: what the job names on disk. An
// application checks its job with it before handing over, in its own process, whose id
// the job carries. The updater's path is canonicalized where check_job would, so that its
// error stands in the same place.
[[nodiscard]] JobCheck check_job_files(const Job& job, const JobPaths& paths,
                                       const platform::IoResult<std::wstring>& updater_path);

}  // namespace korvex
