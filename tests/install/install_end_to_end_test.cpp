// Updates through the real Korvex-Updater.exe: a release signed with the development key,
// the test app as the old and the new Korvex.exe.
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "platform/error_text.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/unique_handle.hpp"
#include "support/installation.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using test::file_exists;
using test::Installation;
using test::list_folder;
using test::ProcessOptions;
using test::read_file;
using test::staging_copies;
using test::TempFolder;
using test::test_app;

// The updater's temporary folder, private to the test, so that a health report left
// behind is seen; and the self-test's behaviour.
ProcessOptions updater_options(const TempFolder& temporary, const wchar_t* self_test) {
  ProcessOptions options;
  test::use_temporary_folder(options, temporary.path());
  options.environment[L"KORVEX_TEST_SELF_TEST"] = self_test;
  return options;
}

TEST(InstallEndToEnd, ASignedReleaseIsInstalledAndPassesItsHealthCheck) {
  Installation installation;
  TempFolder temporary;
  TempFolder records;
  ProcessOptions options = updater_options(temporary, L"pass");
  options.environment[L"KORVEX_TEST_START_RECORD"] = records / L"self-test.json";
  const auto job = installation.lay_out_release(1, 2);

  const auto run = installation.run_job(job, options);
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(run.exit_code, 0u);
  test::expect_installed(installation, 2, 1);
  EXPECT_TRUE(staging_copies(installation.install_folder).empty());
  EXPECT_TRUE(list_folder(temporary.path()).empty()) << "health report left";
  EXPECT_FALSE(file_exists(installation.staged)) << "the download must be removed";

  // The installed version itself ran the self-test.
  const JsonValue self_test = test::read_json_file(records / L"self-test.json");
  EXPECT_EQ(test::string_member(self_test, "version"), "2.0.0");
  const auto arguments = test::strings_member(self_test, "arguments");
  ASSERT_FALSE(arguments.empty());
  EXPECT_EQ(arguments.front(), "--self-test");
}

// The self-test is started through the canonical \\?\ path of Korvex.exe, not the path
// that a user starts, and sees that path as its own module's.
TEST(InstallEndToEnd, TheSelfTestRunsFromTheCanonicalPathOfKorvexExe) {
  Installation installation;
  TempFolder temporary;
  TempFolder records;
  ProcessOptions options = updater_options(temporary, L"pass");
  options.environment[L"KORVEX_TEST_START_RECORD"] = records / L"self-test.json";
  const auto run = installation.run_job(installation.lay_out_release(1, 2), options);
  ASSERT_EQ(run.exit_code, 0u) << run.standard_error;
  const auto canonical = platform::canonicalize(installation.target);
  ASSERT_TRUE(canonical.has_value()) << canonical.error().text();
  ASSERT_TRUE(canonical->starts_with(L"\\\\?\\")) << test::utf8(*canonical);

  const JsonValue self_test = test::read_json_file(records / L"self-test.json");
  const std::string command_line = test::string_member(self_test, "command_line");
  EXPECT_TRUE(command_line.starts_with("\"" + test::utf8(*canonical) + "\" ")) << command_line;
  if (test::running_under_wine()) {
    GTEST_SKIP() << "Wine gives a program started through a \\\\?\\ path its module path "
                    "without the prefix; Windows keeps it";
  }
  EXPECT_EQ(test::string_member(self_test, "module_path"), test::utf8(*canonical));
}

TEST(InstallEndToEnd, TheUpdaterWaitsForTheApplicationToClose) {
  Installation installation;
  TempFolder temporary;
  TempFolder parent_folder;
  auto job = installation.lay_out_release(1, 2);
  test::ChildProcess parent = [&] {
    const test::ScopedVariable mode(L"KORVEX_TEST_SELF_TEST", L"hang");
    return test::ChildProcess(test_app(1), {L"--self-test", parent_folder / L"report.json"});
  }();
  ASSERT_TRUE(test::wait_for_file(parent_folder / L"report.json"));
  job.set("parent_pid", std::to_string(parent.id()));
  // Closed once the updater is most likely waiting; closing first would pass as well.
  std::jthread closer([&parent] {
    std::this_thread::sleep_for(1s);
    parent.terminate();
  });

  const auto run = installation.run_job(job, updater_options(temporary, L"pass"));
  closer.join();
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(installation.result(), test::success_result("2.0.0"));
  EXPECT_EQ(read_file(installation.target), read_file(test_app(2)));
}

// A self-test may start a helper that leaves its job, as a crash reporter or an installer
// helper does; that helper may leave, and a release whose self-test then passes installs.
// A self-test that fails after its helper still restores the previous version.
TEST(InstallEndToEnd, ASelfTestWhoseHelperBreaksAwayIsJudgedByItsReport) {
  {
    // The helper must be able to leave every job above the self-test's, this runner's too.
    TempFolder folder;
    const test::ScopedVariable record(L"KORVEX_TEST_HELPER_RECORD", folder / L"probe.json");
    const std::wstring program = test_app(1);
    const auto probe =
        platform::start_process({.program = program,
                                 .command_line = L"\"" + program + L"\" --broke-away",
                                 .start_hidden = true,
                                 .breakaway = platform::Breakaway::required});
    if (!probe && probe.error() == platform::IoError::os(ERROR_ACCESS_DENIED)) {
      GTEST_SKIP() << "the test runs in a job that allows no breakaway";
    }
    ASSERT_TRUE(probe.has_value()) << probe.error().text();
    ASSERT_EQ(WaitForSingleObject(probe->process.get(), 60000), WAIT_OBJECT_0);
  }
  struct Case {
    const char* name;
    const wchar_t* self_test;
    bool installs;
  };
  const Case cases[] = {
      {"then_passes", L"breakaway_pass", true},
      {"then_fails", L"breakaway_exit1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation installation;
    TempFolder temporary;
    TempFolder records;
    ProcessOptions options = updater_options(temporary, c.self_test);
    options.environment[L"KORVEX_TEST_HELPER_RECORD"] = records / L"helper.json";
    const auto run = installation.run_job(installation.lay_out_release(1, 2), options);
    if (c.installs) {
      EXPECT_EQ(run.standard_error, "");
      EXPECT_EQ(run.exit_code, 0u);
      test::expect_installed(installation, 2, 1);
    } else {
      const std::string message =
          "The new version failed its health check; the previous version was restored: The new "
          "executable did not pass its offline release health check.";
      EXPECT_EQ(run.standard_error, "health_failed_rolled_back: " + message + "\n");
      EXPECT_EQ(installation.result(), test::failure_result("health_failed_rolled_back", message));
      EXPECT_EQ(read_file(installation.target), read_file(test_app(1)));
    }
    // The helper ran, out of the self-test's job.
    const JsonValue helper = test::read_json_file(records / L"helper.json");
    EXPECT_EQ(test::strings_member(helper, "arguments"), std::vector<std::string>{"--broke-away"});
    EXPECT_EQ(test::member(helper, "in_job"), JsonValue{false});
  }
}

TEST(InstallEndToEnd, AFailingSelfTestRestoresThePreviousVersion) {
  struct Case {
    const char* name;
    const wchar_t* self_test;
    std::string reason;
  };
  const Case cases[] = {
      {"exit_code_1", L"exit1",
       "The new executable did not pass its offline release health check."},
      {"ok_false", L"ok_false",
       "The new executable did not pass its offline release health check."},
      {"no_report", L"no_report",
       "Release health report is missing: " + platform::system_error_text(ERROR_FILE_NOT_FOUND)},
      {"not_json", L"not_json", "trailing characters at line 1 column 13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation installation;
    TempFolder temporary;
    const auto job = installation.lay_out_release(1, 2);
    const std::string message =
        "The new version failed its health check; the previous version was restored: " + c.reason;

    const auto run = installation.run_job(job, updater_options(temporary, c.self_test));
    EXPECT_EQ(run.standard_error, "health_failed_rolled_back: " + message + "\n");
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_EQ(installation.result(), test::failure_result("health_failed_rolled_back", message));
    EXPECT_EQ(read_file(installation.target), read_file(test_app(1)));
    EXPECT_FALSE(file_exists(installation.install_folder + L"\\Korvex.exe.rollback"));
    EXPECT_TRUE(staging_copies(installation.install_folder).empty());
    EXPECT_TRUE(list_folder(temporary.path()).empty()) << "health report left";
    EXPECT_EQ(read_file(installation.staged), read_file(test_app(2))) << "the download must stay";
  }
}

// A job with UI limits, in which Windows places no nested job, ending what runs in it when
// the test ends.
platform::unique_job job_without_nesting() {
  platform::unique_job job(CreateJobObjectW(nullptr, nullptr));
  EXPECT_TRUE(job);
  JOBOBJECT_BASIC_UI_RESTRICTIONS ui{.UIRestrictionsClass = JOB_OBJECT_UILIMIT_GLOBALATOMS};
  EXPECT_TRUE(SetInformationJobObject(job.get(), JobObjectBasicUIRestrictions, &ui, sizeof ui));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  EXPECT_TRUE(SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                      sizeof limits));
  return job;
}

// An application may run the updater in a job of its own in which the self-test cannot
// get a job of its own; the self-test then runs as a plain child and decides as before.
TEST(InstallEndToEnd, AnUpdaterInAJobWithoutNestingStillJudgesTheSelfTest) {
  if (test::running_under_wine()) {
    GTEST_SKIP() << "Wine nests a job under one with UI limits, which Windows refuses, so the "
                    "self-test always gets its job here";
  }
  const platform::unique_job outer = job_without_nesting();
  {
    // Windows refuses a second job to a process in this one.
    auto probe = platform::start_process({.program = test_app(1),
                                          .command_line = L"probe --unknown",
                                          .working_folder = std::nullopt,
                                          .environment = std::nullopt,
                                          .start_suspended = true,
                                          .job = outer.get()});
    ASSERT_TRUE(probe.has_value()) << probe.error().text();
    ASSERT_TRUE(probe->in_given_job());
    const platform::unique_job second(CreateJobObjectW(nullptr, nullptr));
    EXPECT_FALSE(AssignProcessToJobObject(second.get(), probe->process.get()));
    probe->terminate(1);
  }
  struct Case {
    const char* name;
    const wchar_t* self_test;
    std::string error;  // standard error of the run
  };
  const Case cases[] = {
      {"passes", L"pass", ""},
      {"fails", L"exit1",
       "health_failed_rolled_back: The new version failed its health check; the previous "
       "version was restored: The new executable did not pass its offline release health "
       "check.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation installation;
    TempFolder temporary;
    ProcessOptions options = updater_options(temporary, c.self_test);
    options.job = outer.get();
    const auto run = installation.run_job(installation.lay_out_release(1, 2), options);
    EXPECT_EQ(run.standard_error, c.error);
    EXPECT_EQ(run.exit_code, c.error.empty() ? 0u : 1u);
    EXPECT_EQ(read_file(installation.target), read_file(test_app(c.error.empty() ? 2 : 1)));
  }
}

TEST(InstallEndToEnd, ARollbackPathThatCannotBeClearedBlocksTheUpdate) {
  Installation installation;
  TempFolder temporary;
  const auto job = installation.lay_out_release(1, 2);
  test::make_folder(installation.install_folder + L"\\Korvex.exe.rollback");
  const std::string message =
      "Cannot remove previous rollback copy: " + platform::system_error_text(ERROR_ACCESS_DENIED);

  const auto run = installation.run_job(job, updater_options(temporary, L"pass"));
  EXPECT_EQ(run.standard_error, "backup_blocked: " + message + "\n");
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(installation.result(), test::failure_result("backup_blocked", message));
  EXPECT_EQ(read_file(installation.target), read_file(test_app(1)));
  // The staging copy stays where it is.
  EXPECT_EQ(staging_copies(installation.install_folder).size(), 1u);
  EXPECT_EQ(read_file(installation.staged), read_file(test_app(2)));
}

}  // namespace
}  // namespace korvex
