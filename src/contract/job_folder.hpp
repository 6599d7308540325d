// The job folder that the application and the updater share, and the files they keep in
// it: every path into it is built here, from the one canonical folder.
#pragma once

#include <string>
#include <string_view>

namespace korvex {

class JobFolder {
 public:
  explicit JobFolder(std::wstring path) : path_(std::move(path)) {}

  [[nodiscard]] const std::wstring& path() const noexcept { return path_; }

  // update-result.json, which the updater writes at the end of its run.
  [[nodiscard]] std::wstring result_file() const;
  // update-result.json.tmp, through which the result is written.
  [[nodiscard]] std::wstring result_temporary() const;
  // update-in-progress, which the application writes and the updater deletes.
  [[nodiscard]] std::wstring in_progress_marker() const;
  // update-job-{unique}.json: a job that the updater deletes at the end of its run.
  // `unique` is digits and full stops.
  [[nodiscard]] std::wstring consumed_job_file(std::wstring_view unique) const;
  // One of the application's own files, named so that it is none of the above.
  [[nodiscard]] std::wstring file(std::wstring_view name) const;

 private:
  std::wstring path_;
};

// "update-job-" then digits and full stops (at least one), then ".json": the name of a
// job file that consumed_job_file gives, and that the updater deletes at the end of its run.
[[nodiscard]] bool is_consumed_job_file_name(std::string_view name);

}  // namespace korvex
