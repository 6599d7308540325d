// The updater's command line and the preparation phase, run as the real program.
#include <gtest/gtest.h>

#include "platform/error_text.hpp"
#include "support/installation.hpp"

namespace korvex {
namespace {

using test::file_exists;
using test::Installation;
using test::run_updater;
using test::write_file;

constexpr const char* kUsageLine = "Usage: Korvex-Updater.exe --job <absolute update-job.json>\n";

TEST(CommandLine, WrongArgumentsPrintTheirLineAndTouchNothing) {
  struct Case {
    const char* name;
    std::vector<std::wstring> arguments;
    std::string line;
  };
  Installation install;
  write_file(install.job_folder + L"\\update-in-progress", "");
  const Case cases[] = {
      {"no_arguments", {}, kUsageLine},
      {"only_job", {L"--job"}, kUsageLine},
      {"one_more", {L"--job", install.job_file, L"extra"}, kUsageLine},
      {"capital_letter", {L"--Job", install.job_file}, "Expected --job\n"},
      {"upper_case", {L"--JOB", install.job_file}, "Expected --job\n"},
      {"single_dash", {L"-job", install.job_file}, "Expected --job\n"},
      {"with_value", {L"--job=x", install.job_file}, "Expected --job\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = run_updater(install.updater, c.arguments);
    EXPECT_EQ(run.exit_code, 2u);
    EXPECT_EQ(run.standard_error, c.line);
    EXPECT_TRUE(file_exists(install.job_folder + L"\\update-in-progress"));
  }
}

TEST(CommandLine, MissingJobFileIsReportedAndItsFolderMarkerRemoved) {
  Installation install;
  write_file(install.job_folder + L"\\update-in-progress", "");
  const std::wstring missing = install.job_folder + L"\\update-job-99.json";
  const auto run = run_updater(install.updater, {L"--job", missing});
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_EQ(run.standard_error,
            "Cannot read update job: " + platform::system_error_text(ERROR_FILE_NOT_FOUND) + "\n");
  EXPECT_FALSE(file_exists(install.job_folder + L"\\update-in-progress"));
  EXPECT_FALSE(file_exists(install.result_file));
}

TEST(CommandLine, DirectoryAsJobFileCannotBeRead) {
  Installation install;
  const auto run = run_updater(install.updater, {L"--job", install.job_folder});
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_EQ(run.standard_error.rfind("Cannot read update job: ", 0), 0u) << run.standard_error;
}

TEST(CommandLine, RelativeJobPathIsReadThenRefusedAndKeepsTheMarker) {
  Installation install;
  install.write_job(install.job());
  write_file(install.job_folder + L"\\update-in-progress", "");
  test::ProcessOptions options;
  options.working_folder = install.job_folder;
  const auto run = run_updater(install.updater, {L"--job", L"update-job-7.json"}, options);
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_EQ(run.standard_error, "invalid_job: Update paths must be absolute.\n");
  EXPECT_TRUE(file_exists(install.job_folder + L"\\update-in-progress"));
  EXPECT_TRUE(file_exists(install.job_file));
  EXPECT_FALSE(file_exists(install.result_file));
}

TEST(CommandLine, UndecodableJobPrintsTheDecodingError) {
  struct Case {
    const char* name;
    std::string text;
    std::string line;
  };
  const Case cases[] = {
      {"empty", "", "Invalid update job: EOF while parsing a value at line 1 column 0\n"},
      {"byte_order_mark", "\xEF\xBB\xBF{}",
       "Invalid update job: expected value at line 1 column 1\n"},
      {"trailing", "{}x", "Invalid update job: missing field `schema` at line 1 column 2\n"},
      {"open_brace", "{\n", "Invalid update job: EOF while parsing an object at line 2 column 0\n"},
  };
  Installation install;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(install.job_folder + L"\\update-in-progress", "");
    write_file(install.job_file, c.text);
    const auto run = install.run();
    EXPECT_EQ(run.exit_code, 2u);
    EXPECT_EQ(run.standard_error, c.line);
    EXPECT_FALSE(file_exists(install.job_folder + L"\\update-in-progress"));
    EXPECT_TRUE(file_exists(install.job_file));
    EXPECT_FALSE(file_exists(install.result_file));
  }
}

// A job without one of its required members is refused before the result phase, by the
// member's name; the decoder finds the gap at the closing brace.
TEST(CommandLine, AJobWithoutARequiredMemberNamesIt) {
  struct Case {
    const char* member;
    std::string line;
  };
  const Case cases[] = {
      {"staged_exe", "Invalid update job: missing field `staged_exe` at line 9 column 1\n"},
      {"envelope", "Invalid update job: missing field `envelope` at line 9 column 1\n"},
      {"result_path", "Invalid update job: missing field `result_path` at line 9 column 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    Installation install;
    write_file(install.job_folder + L"\\update-in-progress", "");
    const auto run = install.run_job(install.job().remove(c.member));
    EXPECT_EQ(run.exit_code, 2u);
    EXPECT_EQ(run.standard_error, c.line);
    EXPECT_FALSE(file_exists(install.job_folder + L"\\update-in-progress"));
    EXPECT_TRUE(file_exists(install.job_file));
    EXPECT_FALSE(file_exists(install.result_file));
  }
}

TEST(CommandLine, TrailingCharactersAfterACompleteJob) {
  Installation install;
  write_file(install.job_file, install.job().text() + "  x");
  const auto run = install.run();
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_EQ(run.standard_error.rfind("Invalid update job: trailing characters at line ", 0), 0u)
      << run.standard_error;
}

}  // namespace
}  // namespace korvex
