// The real road: the installed application (the test app, through the kit) finds its
// download, hands over and goes on running for a while; the real updater waits for it,
// installs, starts it again, and the started version reads the outcome through the kit.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "app/kit_installation.hpp"
#include "platform/clock.hpp"
#include "records/json_decoder.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using test::ScopedVariable;
using test::utf8;

// The job that the application wrote, once it is in the job folder.
std::optional<std::wstring> wait_for_job(const std::wstring& job_folder) {
  const auto start = platform::MonotonicClock::now();
  while (platform::MonotonicClock::now() - start < 60s) {
    for (const std::wstring& name : test::list_folder(job_folder)) {
      if (name.starts_with(L"update-job-") && name.ends_with(L".json")) {
        return job_folder + L"\\" + name;
      }
    }
    platform::pause_for(20ms);
  }
  return std::nullopt;
}

TEST(ApplicationEndToEnd, TheUpdaterWaitsForTheLiveApplicationAndTheNewVersionReadsTheOutcome) {
  struct Case {
    const char* name;
    const wchar_t* self_test;  // of the new version
    int running_after;         // the version installed and started again
    std::string last_update;   // what the started version read through the kit
  };
  const Case cases[] = {
      {"installed", L"pass", 2,
       R"({"outcome": "installed", "version": "2.0.0", "runs_installed_version": true})"},
      {"self_test_fails", L"fail", 1,
       R"({"outcome": "failed", "code": "health_failed_rolled_back", "message": "The new )"
       R"(version failed its health check; the previous version was restored: The new )"
       R"(executable did not pass its offline release health check."})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::KitInstallation installation;
    test::write_file(installation.job_folder + L"\\envelope.json", installation.envelope);
    test::TempFolder temporary;
    const std::wstring exit_now = installation.root / L"exit-now";
    const ScopedVariable job_folder(L"KORVEX_TEST_JOB_FOLDER", installation.job_folder);
    const ScopedVariable exit_when(L"KORVEX_TEST_EXIT_WHEN", exit_now);
    const ScopedVariable self_test(L"KORVEX_TEST_SELF_TEST", c.self_test);
    const ScopedVariable tmp(L"TMP", temporary.path());
    const ScopedVariable temp(L"TEMP", temporary.path());
    const auto installed_before = test::folder_contents(installation.install_folder);

    test::ChildProcess application(installation.target, {L"--update"});
    ASSERT_TRUE(application.started());
    const auto job = wait_for_job(installation.job_folder);
    ASSERT_TRUE(job.has_value()) << "the application handed nothing over";
    const auto decoded = decode_record<Job>(test::read_file(*job).value_or(""));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    EXPECT_EQ(decoded->parent_pid, application.id());

    // The updater runs and waits; while the application lives, nothing is replaced.
    platform::pause_for(2s);
    EXPECT_TRUE(application.running());
    EXPECT_EQ(test::folder_contents(installation.install_folder), installed_before);
    EXPECT_FALSE(test::file_exists(installation.result_file)) << "an earlier result stayed";

    test::write_file(exit_now, "");
    ASSERT_EQ(WaitForSingleObject(application.handle(), 60000), WAIT_OBJECT_0);
    const std::wstring started = installation.install_folder + L"\\" + test::kStartRecordName;
    ASSERT_TRUE(test::wait_for_file(started, 120s)) << "the application was not started again";
    const JsonValue record = test::read_json_file(started);
    EXPECT_EQ(test::string_member(record, "version"), test::test_app_version(c.running_after));
    EXPECT_EQ(test::member(record, "after_update"), JsonValue{true});
    const auto expected_last_update = decode_json_value(c.last_update);
    ASSERT_TRUE(expected_last_update.has_value());
    EXPECT_EQ(test::member(record, "last_update"), *expected_last_update);
    EXPECT_EQ(test::read_file(installation.target),
              test::read_file(test::test_app(c.running_after)));
  }
}

}  // namespace
}  // namespace korvex
