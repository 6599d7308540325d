// The record of failed releases in the job folder: the outcome of the last hand-over is
// entered once the updater has ended, a release whose failure will recur is refused by
// the check until a retry is asked for, a passing failure is counted, and a damaged record
// never blocks an update.
#include "jobstate/release_record.hpp"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

#include "handover/check_release.hpp"
#include "jobstate/after_update.hpp"
#include "platform/process.hpp"
#include "records/json_decoder.hpp"
#include "support/kit_installation.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using test::KitInstallation;
using test::utf8;

constexpr const wchar_t* kRecordName = L"korvex-kit-releases.json";
constexpr const wchar_t* kOutputName = L"korvex-kit-updater-output.txt";

// The record as a hand-over of the installation's release 2.0.0 leaves it.
std::string handed_over_record(const KitInstallation& installation) {
  return "{\"handed_over\": {\"version\": \"2.0.0\", \"sha256\": \"" +
         test::file_sha256(installation.staged) + "\"}, \"releases\": []}";
}

app::ReleaseCheck check_of(const KitInstallation& installation, bool retry = false) {
  return {.envelope_text = installation.envelope,
          .downloaded_exe = utf8(installation.staged),
          .channel = "stable",
          .application_version = "1.0.0",
          .job_folder = utf8(installation.job_folder),
          .retry_failed = retry};
}

std::optional<app::ReleaseFailures> failures_of(const KitInstallation& installation) {
  const auto failures = app::release_failures(utf8(installation.job_folder), "2.0.0",
                                              test::file_sha256(installation.staged));
  EXPECT_TRUE(failures.has_value()) << failures.error().line();
  return failures ? *failures : std::nullopt;
}

TEST(ReleaseRecord, EntersTheOutcomeOfTheLastHandOverAndRefusesWhatWillRecur) {
  const std::string restored =
      "The new version failed its health check; the previous version was restored: ";
  const std::string rolled_back =
      restored + "The new executable did not pass its offline release health check.";
  const std::string timed_out = restored + "Release health check timed out.";
  const std::string no_report =
      restored + "Release health report is missing: " + test::os_text(ERROR_FILE_NOT_FOUND);
  const std::string not_started =
      restored + "Cannot start release health check: " + test::os_text(ERROR_ACCESS_DENIED);
  const std::string unparsable = restored + "trailing characters at line 1 column 13";
  const std::string read_error = test::os_text(ERROR_IO_DEVICE);
  struct Case {
    const char* name;
    std::optional<std::string> result;  // update-result.json; none: no result
    std::optional<std::string> output;  // the updater's standard error
    std::optional<StatusCode> code;
    std::string message;
    bool refused;
  };
  const Case cases[] = {
      {"failed_its_self_test", test::failure_result("health_failed_rolled_back", rolled_back),
       std::nullopt, StatusCode::health_failed_rolled_back, rolled_back, true},
      {"refused_by_the_updater",
       test::failure_result("artifact_mismatch",
                            "Downloaded executable SHA-256 does not match the signed release."),
       std::nullopt, StatusCode::artifact_mismatch,
       "Downloaded executable SHA-256 does not match the signed release.", true},
      // A self-test that answered fails again; one that ran out of time on a busy machine, or
      // left no report, may pass.
      {"self_test_report_unparsable", test::failure_result("health_failed_rolled_back", unparsable),
       std::nullopt, StatusCode::health_failed_rolled_back, unparsable, true},
      {"self_test_timed_out", test::failure_result("health_failed_rolled_back", timed_out),
       std::nullopt, StatusCode::health_failed_rolled_back, timed_out, false},
      {"self_test_left_no_report", test::failure_result("health_failed_rolled_back", no_report),
       std::nullopt, StatusCode::health_failed_rolled_back, no_report, false},
      {"self_test_not_started", test::failure_result("health_failed_rolled_back", not_started),
       std::nullopt, StatusCode::health_failed_rolled_back, not_started, false},
      // The file is not the release, or it could not be read at that moment.
      {"download_not_an_executable",
       test::failure_result("artifact_mismatch", "Downloaded file is not a Windows executable."),
       std::nullopt, StatusCode::artifact_mismatch, "Downloaded file is not a Windows executable.",
       true},
      {"download_of_another_size",
       test::failure_result("artifact_mismatch",
                            "Downloaded executable size does not match the signed release."),
       std::nullopt, StatusCode::artifact_mismatch,
       "Downloaded executable size does not match the signed release.", true},
      {"download_could_not_be_read", test::failure_result("artifact_mismatch", read_error),
       std::nullopt, StatusCode::artifact_mismatch, read_error, false},
      {"application_still_running",
       test::failure_result("parent_still_running",
                            "Korvex did not finish closing before the update timeout."),
       std::nullopt, StatusCode::parent_still_running,
       "Korvex did not finish closing before the update timeout.", false},
      {"korvex_exe_in_use",
       test::failure_result("install_failed", "Could not replace Korvex.exe: x"), std::nullopt,
       StatusCode::install_failed, "Could not replace Korvex.exe: x", false},
      {"no_result_with_the_updaters_words", std::nullopt,
       "Invalid update job: trailing characters at line 9 column 2\n", std::nullopt,
       "Invalid update job: trailing characters at line 9 column 2\n", false},
      {"no_result_and_no_words", std::nullopt, std::nullopt, std::nullopt,
       "Korvex-Updater.exe ended without recording a result.", false},
      {"malformed_result", "{\"ok\": true}", std::nullopt, std::nullopt,
       "update-result.json is malformed: missing field `code` at line 1 column 12", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitInstallation installation;
    DeleteFileW(installation.result_file.c_str());
    if (c.result) test::write_file(installation.result_file, *c.result);
    if (c.output) test::write_file(installation.job_folder + L"\\" + kOutputName, *c.output);
    test::write_file(installation.job_folder + L"\\" + kRecordName,
                     handed_over_record(installation));

    const auto checked = app::check_release(check_of(installation));
    const auto failures = failures_of(installation);
    ASSERT_TRUE(failures.has_value());
    EXPECT_EQ(failures->code, c.code);
    EXPECT_EQ(failures->message, c.message);
    EXPECT_EQ(failures->refused, c.refused);
    EXPECT_EQ(failures->failure_count, 1u);
    EXPECT_GT(failures->last_failure, 0u);
    if (c.refused) {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().line(),
                "Release 2.0.0 failed on this machine before and is not handed over again "
                "unless a retry is asked for: " +
                    error_line({*c.code, c.message}));
      const auto retried = app::check_release(check_of(installation, true));
      EXPECT_TRUE(retried.has_value()) << retried.error().line();
    } else {
      EXPECT_TRUE(checked.has_value()) << checked.error().line();
    }
    // Entered once: the record no longer names a release as handed over.
    const auto record = decode_json_value(
        test::read_file(installation.job_folder + L"\\" + kRecordName).value_or(""));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(test::member(*record, "handed_over"), JsonValue{nullptr});
    EXPECT_EQ(failures_of(installation)->failure_count, 1u);
  }
}

// An installed release whose executable runs as another version (its manifest says 2.0.0,
// the application that runs afterwards says 1.0.0) would be seen as newer, and installed,
// at every start: the first application started after the install that gives its version
// enters it as a failure that recurs. An application started before the install, or a
// Korvex.exe that is no longer the release, tells nothing.
TEST(ReleaseRecord, AReleaseThatRunsAsAnotherVersionIsNotHandedOverAgain) {
  struct Case {
    const char* name;
    const char* running;
    bool result_before_this_process;  // the install finished before this process started
    bool korvex_is_the_release;
    bool failed;
  };
  const Case cases[] = {
      {"runs as another version", "1.0.0", true, true, true},
      {"runs as its version", "2.0.0", true, true, false},
      {"started before the install", "1.0.0", false, true, false},
      {"another executable put back since", "1.0.0", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitInstallation installation;
    if (c.korvex_is_the_release) test::copy_file(installation.staged, installation.target);
    const std::string sha256 = test::file_sha256(installation.staged);
    const std::string release = "{\"version\": \"2.0.0\", \"sha256\": \"" + sha256 + "\"";
    test::write_file(
        installation.job_folder + L"\\" + kRecordName,
        "{\"handed_over\": " + release + "}, \"last_hand_over\": " + release +
            ", \"size\": " + std::to_string(test::read_file(installation.staged)->size()) +
            ", \"target_exe\": " + test::json_string(utf8(installation.target)) +
            "}, \"releases\": []}");
    test::write_file(installation.result_file, test::success_result("2.0.0"));
    if (c.result_before_this_process) {
      const std::filesystem::path result(installation.result_file);
      std::filesystem::last_write_time(
          result, std::filesystem::last_write_time(result) - std::chrono::hours(24));
    }

    // As an application at that version checks the release again: the outcome and the
    // running version are entered first.
    app::ReleaseCheck check = check_of(installation);
    check.application_version = c.running;
    const auto checked = app::check_release(check);
    const auto failures = failures_of(installation);
    if (!c.failed) {
      EXPECT_EQ(failures, std::nullopt);
      if (std::string_view(c.running) == "1.0.0") {
        EXPECT_TRUE(checked.has_value()) << checked.error().line();
      }
      continue;
    }
    ASSERT_TRUE(failures.has_value());
    EXPECT_EQ(failures->code, StatusCode::artifact_mismatch);
    EXPECT_EQ(failures->message, "Release 2.0.0 was installed but runs as 1.0.0");
    EXPECT_TRUE(failures->refused);
    EXPECT_EQ(failures->failure_count, 1u);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().line(),
              "Release 2.0.0 failed on this machine before and is not handed over again unless "
              "a retry is asked for: artifact_mismatch: Release 2.0.0 was installed but runs as "
              "1.0.0");
    // Entered once: a later start does not count it again.
    check.retry_failed = true;
    EXPECT_TRUE(app::check_release(check).has_value());
    EXPECT_EQ(failures_of(installation)->failure_count, 1u);
  }
}

// The record as a further hand-over of release 2.0.0 leaves it: what it held, and the
// release handed over.
void hand_over_again(const KitInstallation& installation) {
  const std::wstring record = installation.job_folder + L"\\" + kRecordName;
  std::string text = test::read_file(record).value_or("");
  const std::string none = "\"handed_over\": null";
  const auto at = text.find(none);
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, none.size(),
               "\"handed_over\": {\"version\": \"2.0.0\", \"sha256\": \"" +
                   test::file_sha256(installation.staged) + "\"}");
  test::write_file(record, text);
}

TEST(ReleaseRecord, CountsRepeatedFailuresAndForgetsAReleaseOnceItIsInstalled) {
  KitInstallation installation;
  test::write_file(installation.job_folder + L"\\" + kRecordName, handed_over_record(installation));
  for (std::uint32_t attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    if (attempt > 1) hand_over_again(installation);
    test::write_file(installation.result_file,
                     test::failure_result("backup_blocked",
                                          "Cannot remove previous rollback "
                                          "copy: x"));
    const auto failures = failures_of(installation);
    ASSERT_TRUE(failures.has_value());
    EXPECT_EQ(failures->failure_count, attempt);
    EXPECT_FALSE(failures->refused);
  }
  hand_over_again(installation);
  test::write_file(installation.result_file, test::success_result("2.0.0"));
  EXPECT_EQ(failures_of(installation), std::nullopt);
}

// An updater ended after it put the release in place and before it recorded a result (a
// job that kills on close, closed a moment after the application exited): the hand-over
// recorded the release and Korvex.exe, and Korvex.exe is now that release. It reads as
// installed but not recorded, and is not counted as a failure; a Korvex.exe that is still
// the old version reads as not installed, and is.
TEST(ReleaseRecord, AnUpdateEndedAfterTheSwapReadsAsInstalled) {
  for (const bool swapped : {true, false}) {
    SCOPED_TRACE(swapped ? "swapped" : "not_swapped");
    KitInstallation installation;
    test::copy_file(test::test_app(1), installation.updater);  // exits without a result
    const auto handed = installation.hand_over(installation.request());
    ASSERT_TRUE(handed.has_value()) << handed.error().line();
    ASSERT_FALSE(test::file_exists(installation.result_file));
    // The stand-in updater ends at once; the marker it would have deleted goes too.
    ASSERT_TRUE(test::process_ends(handed->updater_process_id, installation.updater,
                                   std::chrono::seconds(60)));
    DeleteFileW((installation.job_folder + L"\\update-in-progress").c_str());
    if (swapped) test::copy_file(installation.staged, installation.target);

    const auto last = app::read_last_update(utf8(installation.job_folder));
    ASSERT_TRUE(last.has_value()) << last.error().line();
    EXPECT_EQ(last->outcome, std::nullopt);
    EXPECT_EQ(last->installed_without_result, swapped);
    EXPECT_EQ(last->handed_over_version, "2.0.0");

    const auto failures = failures_of(installation);
    if (swapped) {
      EXPECT_EQ(failures, std::nullopt) << "an installed release was counted as failed";
    } else {
      ASSERT_TRUE(failures.has_value());
      EXPECT_EQ(failures->failure_count, 1u);
      EXPECT_FALSE(failures->refused);
    }
    // What the record says of the hand-over stays for the next reader.
    EXPECT_EQ(app::read_last_update(utf8(installation.job_folder))->installed_without_result,
              swapped);
  }
}

// While the updater still runs its outcome is not known, and nothing is entered.
TEST(ReleaseRecord, LeavesTheHandOverOpenWhileTheUpdaterRuns) {
  KitInstallation installation;
  DeleteFileW(installation.result_file.c_str());
  const std::wstring record = installation.job_folder + L"\\" + kRecordName;
  test::write_file(record, handed_over_record(installation));
  // The marker names this test process, which runs.
  const auto created = platform::process_creation_time(GetCurrentProcess());
  ASSERT_TRUE(created.has_value());
  test::write_file(installation.job_folder + L"\\update-in-progress",
                   "{\"updater_process_id\": " + std::to_string(GetCurrentProcessId()) +
                       ", \"updater_created\": " + std::to_string(*created) + "}");
  EXPECT_EQ(failures_of(installation), std::nullopt);
  EXPECT_EQ(test::read_file(record), handed_over_record(installation));
}

// The record only keeps failures from repeating: one that cannot be read as the kit writes
// it counts as empty, and the next outcome is entered into a fresh one.
TEST(ReleaseRecord, ADamagedRecordBlocksNothing) {
  const char* damaged[] = {
      "",
      "not json",
      "[]",
      "{\"releases\": 7}",
      // One text over two lines.
      ("{\"handed_over\": null, \"releases\": [{\"version\": 2}, {\"version\": \"2.0.0\", "
       "\"sha256\": \"x\", \"code\": \"no_such_code\", \"refused\": true}]}"),
  };
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    KitInstallation installation;
    const std::wstring record = installation.job_folder + L"\\" + kRecordName;
    test::write_file(record, text);
    const auto checked = app::check_release(check_of(installation));
    EXPECT_TRUE(checked.has_value()) << checked.error().line();
    EXPECT_EQ(failures_of(installation), std::nullopt);
  }
  // A refusal recorded without its code cannot be shown, and is not held against a release.
  KitInstallation installation;
  test::write_file(
      installation.job_folder + L"\\" + kRecordName,
      "{\"handed_over\": null, \"releases\": [{\"version\": \"2.0.0\", \"sha256\": \"" +
          test::file_sha256(installation.staged) + "\", \"code\": null, \"refused\": true}]}");
  const auto checked = app::check_release(check_of(installation));
  EXPECT_TRUE(checked.has_value()) << checked.error().line();
}

}  // namespace
}  // namespace korvex
