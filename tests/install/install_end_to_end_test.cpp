// Updates through the real Korvex-Updater.exe: a release signed with the development key,
// the test app as the old and the new Korvex.exe.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/error_text.hpp"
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
  EXPECT_EQ(test::strings_member(self_test, "arguments").front(), "--self-test");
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
