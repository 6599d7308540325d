// What a run leaves in the job folder once it has reached the result phase: the
// in-progress marker is gone, and so is the job file when its name says it was consumed.
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "support/installation.hpp"
#include "support/release_signing.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using test::file_exists;
using test::Installation;
using test::JobText;
using test::ProcessOptions;
using test::TempFolder;

constexpr const wchar_t* kMarker = L"update-in-progress";

TEST(RunUpdate, RemovesTheMarkerFromTheCanonicalJobFolderWhateverTheOutcome) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  struct Row {
    const char* name;
    std::function<void(JobText&)> change;
    const wchar_t* self_test;
    // The job file's path from the installation's job folder.
    const wchar_t* job_path;
    DWORD exit_code;
  };
  const Row rows[] = {
      {"installed", [](JobText&) {}, L"pass", L"update-job-7.json", 0},
      {"failed_in_the_job_checks", [](JobText& job) { job.set("schema", "2"); }, L"pass",
       L"update-job-7.json", 1},
      {"failed_after_the_installation_began", [](JobText&) {}, L"exit1", L"update-job-7.json", 1},
      {"installed_through_a_job_path_that_is_not_canonical", [](JobText&) {}, L"pass",
       L".\\update-job-7.json", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Installation installation;
    TempFolder temporary;
    ProcessOptions options;
    test::use_temporary_folder(options, temporary.path());
    options.environment[L"KORVEX_TEST_SELF_TEST"] = row.self_test;
    JobText job = installation.lay_out_release(1, 2);
    row.change(job);
    installation.write_job(job);
    test::write_file(installation.job_folder + L"\\" + kMarker, "");

    const auto run = test::run_updater(
        installation.updater, {L"--job", installation.job_folder + L"\\" + row.job_path}, options);
    EXPECT_EQ(run.exit_code, row.exit_code) << run.standard_error;
    EXPECT_TRUE(installation.result().has_value()) << "no result recorded";
    EXPECT_FALSE(file_exists(installation.job_folder + L"\\" + kMarker));
  }
}

TEST(RunUpdate, DeletesTheJobFileAfterAnInstalledUpdateOnlyWhenItsNameSaysItWasConsumed) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  struct Row {
    const wchar_t* name;
    bool deleted;
  };
  const Row rows[] = {
      {L"update-job-7.json", true}, {L"update-job-4.2.json", true},
      {L"update-job-.json", false}, {L"update-job-abc.json", false},
      {L"job.json", false},         {L"update-job-7.json.bak", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(test::utf8(row.name));
    Installation installation;
    TempFolder temporary;
    ProcessOptions options;
    test::use_temporary_folder(options, temporary.path());
    const std::wstring job_file = installation.job_folder + L"\\" + row.name;
    test::write_file(job_file, installation.lay_out_release(1, 2).text());

    const auto run = test::run_updater(installation.updater, {L"--job", job_file}, options);
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(run.exit_code, 0u);
    test::expect_installed(installation, 2, 1);
    EXPECT_EQ(file_exists(job_file), !row.deleted);
  }
}

}  // namespace
}  // namespace korvex
