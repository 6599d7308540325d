#include "support/installation.hpp"

#include <algorithm>
#include <gtest/gtest.h>

#include "support/release_signing.hpp"
#include "support/test_app.hpp"

namespace korvex::test {

JobText& JobText::set(std::string name, std::string raw_json) {
  const auto found = std::find_if(members_.begin(), members_.end(),
                                  [&](const auto& member) { return member.first == name; });
  if (found != members_.end()) {
    found->second = std::move(raw_json);
  } else {
    members_.emplace_back(std::move(name), std::move(raw_json));
  }
  return *this;
}

JobText& JobText::remove(std::string_view name) {
  std::erase_if(members_, [&](const auto& member) { return member.first == name; });
  return *this;
}

std::string JobText::text() const {
  std::string out = "{";
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (i != 0) out += ",";
    out += "\n  " + json_string(members_[i].first) + ": " + members_[i].second;
  }
  out += "\n}\n";
  return out;
}

Installation::Installation()
    : install_folder(root / L"install"),
      job_folder(root / L"jobs"),
      updater(install_folder + L"\\Korvex-Updater.exe"),
      target(install_folder + L"\\Korvex.exe"),
      staged(job_folder + L"\\Korvex-download.exe"),
      job_file(job_folder + L"\\update-job-7.json"),
      result_file(job_folder + L"\\update-result.json") {
  make_folder(install_folder);
  make_folder(job_folder);
  copy_file(built_program(L"Korvex-Updater.exe"), updater);
  write_file(target, "MZ installed version");
  write_file(staged, "MZ downloaded version");
}

JobText Installation::job() const {
  JobText job;
  job.set("schema", "1")
      .set_string("channel", "stable")
      .set("parent_pid", kGoneParentPid)
      .set_string("target_exe", utf8(target))
      .set_string("staged_exe", utf8(staged))
      .set("envelope", R"({"status": "available", "payload": "", "signature": ""})")
      .set_string("result_path", utf8(result_file))
      .set("relaunch", "false");
  return job;
}

JobText Installation::lay_out_release(int installed_version, int downloaded_version) const {
  copy_file(test_app(installed_version), target);
  copy_file(test_app(downloaded_version), staged);
  return job_for(*this, sign_release(staged, test_app_version(downloaded_version)));
}

ProcessResult Installation::run(const ProcessOptions& options) const {
  return run_updater(updater, {L"--job", job_file}, options);
}

ProcessResult run_updater(const std::wstring& updater, const std::vector<std::wstring>& arguments,
                          ProcessOptions options) {
  options.capture_output = true;
  ProcessResult result = run_program(updater, arguments, options);
  EXPECT_EQ(result.standard_output, "") << "the updater wrote to standard output";
  return result;
}

std::vector<std::wstring> staging_copies(const std::wstring& install_folder) {
  std::vector<std::wstring> found;
  for (const std::wstring& name : list_folder(install_folder)) {
    if (name.starts_with(L"Korvex.exe.new-")) found.push_back(name);
  }
  return found;
}

void expect_installed(const Installation& installation, int installed_version,
                      int previous_version) {
  EXPECT_EQ(installation.result(), success_result(test_app_version(installed_version)));
  EXPECT_EQ(read_file(installation.target), read_file(test_app(installed_version)));
  EXPECT_EQ(read_file(installation.install_folder + L"\\Korvex.exe.rollback"),
            read_file(test_app(previous_version)));
}

std::string failure_result(std::string_view code, std::string_view message) {
  return "{\n  \"ok\": false,\n  \"code\": " + json_string(code) +
         ",\n  \"message\": " + json_string(message) + ",\n  \"version\": null\n}";
}

std::string success_result(std::string_view version) {
  return "{\n  \"ok\": true,\n  \"code\": \"installed\",\n  \"message\": \"Update installed and "
         "verified.\",\n  \"version\": " +
         json_string(version) + "\n}";
}

}  // namespace korvex::test
