// A real installation folder with the updater and a Korvex.exe, a separate job folder
// with a downloaded executable and a job file, and a way to run the updater on them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/windows_test_support.hpp"

namespace korvex::test {

// A job file's members as raw JSON values, in order; tests change or remove members.
class JobText {
 public:
  JobText& set(std::string name, std::string raw_json);
  JobText& set_string(std::string name, std::string_view text) {
    return set(std::move(name), json_string(text));
  }
  JobText& remove(std::string_view name);
  [[nodiscard]] std::string text() const;

 private:
  std::vector<std::pair<std::string, std::string>> members_;
};

// Runs the updater at `updater` with `arguments` and waits for it. Its standard output is
// captured, and anything written there fails the test: the updater writes only to
// standard error.
[[nodiscard]] ProcessResult run_updater(const std::wstring& updater,
                                        const std::vector<std::wstring>& arguments,
                                        ProcessOptions options = {});

// A process id that names no process: the updater's parent wait ends at once.
inline constexpr const char* kGoneParentPid = "4294967292";

class Installation {
 public:
  Installation();

  TempFolder root;
  std::wstring install_folder;  // root\install, holding the updater and Korvex.exe
  std::wstring job_folder;      // root\jobs
  std::wstring updater;
  std::wstring target;       // install\Korvex.exe
  std::wstring staged;       // jobs\Korvex-download.exe
  std::wstring job_file;     // jobs\update-job-7.json
  std::wstring result_file;  // jobs\update-result.json

  // A job naming this installation's files, with a placeholder envelope.
  [[nodiscard]] JobText job() const;

  // A real update: test app `installed_version` (see support/test_app.hpp) as Korvex.exe,
  // test app `downloaded_version` as the downloaded executable, and a job whose envelope
  // carries a manifest for the download, with that app's version, signed with the
  // development publisher's key. Returns the job; write_job or run_job writes it.
  [[nodiscard]] JobText lay_out_release(int installed_version = 1,
                                        int downloaded_version = 2) const;

  void write_job(const JobText& job) const { write_file(job_file, job.text()); }
  [[nodiscard]] ProcessResult run(const ProcessOptions& options = {}) const;
  [[nodiscard]] ProcessResult run_job(const JobText& job,
                                      const ProcessOptions& options = {}) const {
    write_job(job);
    return run(options);
  }
  [[nodiscard]] std::optional<std::string> result() const { return read_file(result_file); }
};

// The names in `install_folder` of staging copies, "Korvex.exe.new-" and the rest.
[[nodiscard]] std::vector<std::wstring> staging_copies(const std::wstring& install_folder);

// After a successful run: the recorded success, test app `installed_version` at
// Korvex.exe and `previous_version` in the rollback copy.
void expect_installed(const Installation& installation, int installed_version,
                      int previous_version);

// The update-result.json text of a failure.
[[nodiscard]] std::string failure_result(std::string_view code, std::string_view message);
[[nodiscard]] std::string success_result(std::string_view version);

}  // namespace korvex::test
