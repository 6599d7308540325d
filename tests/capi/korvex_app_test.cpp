// The C interface of korvex-app.dll, called through its import library: bad input is an
// error with a clear line, never a crash, and what it hands out can be freed.
#include "capi/korvex_app.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "records/json_writer.hpp"
#include "support/test_app.hpp"
#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

// The error line of a call that fails, "" when it succeeds.
std::string error_of(const std::function<int(char**)>& call) {
  // Starting from null tells a failure that sets no text apart from one that does: the first comes
  // back as "(no error text)", which matches no expected line.
  char* error = nullptr;
  const int status = call(&error);
  std::string line = status == KORVEX_OK ? "" : (error != nullptr ? error : "(no error text)");
  if (status == KORVEX_OK) {
    // Success must leave the caller's pointer null, so that a caller may take a non-null pointer
    // for a failure.
    EXPECT_EQ(error, nullptr);
  }
  // The text was copied into the returned string above, so the DLL's buffer can go back to the DLL
  // here, on success as null and on failure as the text.
  korvex_free(error);
  return line;
}

// A korvex_last_update as a caller built against an earlier header passes it: its first
// `size` bytes are the caller's struct, and the bytes past them, filled with one value
// beforehand, must stay as they are.
struct SmallerLastUpdate {
  // A value other than zero, so that a stray write of 0 or of a null pointer shows up as well as a
  // stray text pointer.
  static constexpr unsigned char kUntouched = 0xAB;
  korvex_last_update last;
  std::size_t size;

  explicit SmallerLastUpdate(std::size_t caller_size) : size(caller_size) {
    // The fill comes first, since it covers the size member too; the size set after it is then the
    // one member with a meaning. Until the DLL writes them, the others, pointers included, hold
    // the fill and must not be read.
    std::memset(&last, kUntouched, sizeof last);
    last.size = caller_size;
  }

  void expect_nothing_written_past_it() const {
    unsigned char bytes[sizeof last];
    // Copying the struct into bytes lets the check cover padding as well as members. With a size
    // of offsetof(korvex_last_update, updater_output), the loop starts at the first byte of
    // updater_output and runs to the end of the full struct.
    std::memcpy(bytes, &last, sizeof last);
    for (std::size_t i = size; i < sizeof bytes; ++i) {
      EXPECT_EQ(bytes[i], kUntouched) << "byte " << i << " past the caller's struct";
    }
  }
};

// The updater installs any signed release, an older one too: without the running version
// the kit could not refuse a downgrade.
constexpr const char* kNoRunningVersion =
    "The application's running version is not given: without it the kit cannot refuse a "
    "release older than the one installed, and the updater installs any signed release.";

TEST(KorvexAppDll, BadInputIsAnErrorWithAClearLine) {
  // Complete except for the running version, which is null. Used as it stands it therefore passes
  // the checks of size and of null arguments, and must fail with kNoRunningVersion.
  const korvex_handover valid_request{
      sizeof(korvex_handover), "C:\\jobs", "C:\\jobs\\new.exe", "{}", nullptr, 1, nullptr, 0};
  // Smaller than the struct of the first kit, which the DLL still takes.
  korvex_handover small_request = valid_request;
  // The first kit's struct ended where application_version begins. That offset is the smallest
  // size taken, and one byte less is the largest one refused; a later case passes the offset
  // itself and gets beyond the size check.
  small_request.size = offsetof(korvex_handover, application_version) - 1;
  // Like the request above, it lacks only the running version. Cases that need to get further copy
  // it and fill in the version.
  const korvex_release_check valid_check{
      sizeof(korvex_release_check), "{}", "C:\\a.exe", nullptr, nullptr, nullptr, 0};
  korvex_release_check small_check = valid_check;
  small_check.size = sizeof small_check - 1;
  korvex_handover no_folder = valid_request;
  no_folder.job_folder = nullptr;
  korvex_handed_over small_result{};
  small_result.size = 1;
  korvex_last_update small_last_update{};
  small_last_update.size = 1;
  // The name is null and the value is not, so the refusal can only come from the name.
  const korvex_report_member no_name{nullptr, "x"};
  struct Case {
    const char* name;
    // The error pointer is the one parameter left open, so that error_of can run functions with
    // quite different argument lists.
    std::function<int(char**)> call;
    std::string line;
  };
  // The lambdas that capture by reference read the structs declared above, which outlive the loop.
  // Those that need a changed struct alter a copy, so no case depends on the order of the others.
  const Case cases[] = {
      {"check_without_envelope",
       [](char** e) { return korvex_check_release(nullptr, "C:\\a.exe", nullptr, nullptr, e); },
       "korvex_check_release: the envelope text and the download's path must not be NULL."},
      {"check_that_gives_no_running_version",
       [](char** e) { return korvex_check_release("[]", "C:\\a.exe", "stable", nullptr, e); },
       kNoRunningVersion},
      {"checked_without_a_running_version",
       [&](char** e) { return korvex_check_release_with(&valid_check, nullptr, e); },
       kNoRunningVersion},
      {"checked_text_that_is_no_envelope",
       [&](char** e) {
         // The version must be given here, or the call would stop at kNoRunningVersion before it
         // reads the envelope. The text "[]" is valid JSON of the wrong shape, so the decoder's
         // own words come back.
         korvex_release_check check = valid_check;
         check.envelope_text = "[]";
         check.application_version = "1.0.0";
         return korvex_check_release_with(&check, nullptr, e);
       },
       "Invalid update envelope: invalid length 0, expected struct Envelope with 3 elements at "
       "line 1 column 2"},
      {"hand_over_without_a_running_version",
       [&](char** e) { return korvex_hand_over(&valid_request, nullptr, e); }, kNoRunningVersion},
      {"hand_over_of_the_first_kits_size_carries_no_running_version",
       [&](char** e) {
         // The version is set, but the size says that the struct ends before it. The DLL has to go
         // by the size and treat the version as not given; reading it anyway would, for a real
         // caller of that size, read memory past its struct.
         korvex_handover first = valid_request;
         first.application_version = "1.0.0";
         first.size = offsetof(korvex_handover, application_version);
         return korvex_hand_over(&first, nullptr, e);
       },
       kNoRunningVersion},
      {"hand_over_without_request", [](char** e) { return korvex_hand_over(nullptr, nullptr, e); },
       "korvex_hand_over: the request is NULL or its size is too small."},
      {"hand_over_with_a_small_request",
       [&](char** e) { return korvex_hand_over(&small_request, nullptr, e); },
       "korvex_hand_over: the request is NULL or its size is too small."},
      {"hand_over_with_a_small_result",
       [&](char** e) { return korvex_hand_over(&valid_request, &small_result, e); },
       "korvex_hand_over: the size of korvex_handed_over is too small."},
      {"hand_over_without_job_folder",
       [&](char** e) { return korvex_hand_over(&no_folder, nullptr, e); },
       "korvex_hand_over: the job folder, the download's path and the envelope text must not be "
       "NULL."},
      {"report_without_path",
       [](char** e) { return korvex_write_health_report(nullptr, 1, nullptr, 0, e); },
       "korvex_write_health_report: the report path or the members are NULL."},
      {"report_members_missing",
       [](char** e) { return korvex_write_health_report("C:\\r.json", 1, nullptr, 2, e); },
       "korvex_write_health_report: the report path or the members are NULL."},
      {"report_member_without_name",
       [&](char** e) { return korvex_write_health_report("C:\\r.json", 1, &no_name, 1, e); },
       "korvex_write_health_report: a member's name or value is NULL."},
      {"read_without_folder",
       [](char** e) {
         // The struct is whole and its size right, which leaves the null job folder as the only
         // cause of the refusal.
         korvex_last_update last{sizeof last, 0,  nullptr, nullptr, nullptr,
                                 nullptr,     -1, -1,      nullptr};
         return korvex_read_last_update(nullptr, &last, e);
       },
       "korvex_read_last_update: the job folder or the result is NULL, or the result's size is "
       "too small."},
      {"read_into_a_small_result",
       [&](char** e) { return korvex_read_last_update("C:\\jobs", &small_last_update, e); },
       "korvex_read_last_update: the job folder or the result is NULL, or the result's size is "
       "too small."},
      {"checked_without_check",
       [](char** e) { return korvex_check_release_with(nullptr, nullptr, e); },
       "korvex_check_release_with: the check is NULL or its size is too small."},
      {"checked_with_a_small_check",
       [&](char** e) { return korvex_check_release_with(&small_check, nullptr, e); },
       "korvex_check_release_with: the check is NULL or its size is too small."},
      {"checked_refuses_what_the_updater_refuses_first",
       [&](char** e) {
         // This envelope decodes, unlike "[]" above, but offers no release. The line expected is
         // about the envelope and begins with the status code invalid_manifest, whatever the
         // version "1.0" would have led to: the order of the checks is part of what is tested.
         korvex_release_check check = valid_check;
         check.envelope_text = "{\"status\": \"none\", \"payload\": \"\", \"signature\": \"\"}";
         check.application_version = "1.0";
         return korvex_check_release_with(&check, nullptr, e);
       },
       "invalid_manifest: No available release in update envelope."},
      {"in_progress_without_answer",
       [](char** e) { return korvex_update_in_progress("C:\\jobs", nullptr, e); },
       "korvex_update_in_progress: the job folder or the answer is NULL."},
      {"in_progress_of_a_relative_folder",
       [](char** e) {
         // The answer's pointer is valid and the folder is not null, so the call gets past the
         // argument check and fails on the relative path, with a line that does not name the
         // function.
         int in_progress = 1;
         return korvex_update_in_progress("jobs", &in_progress, e);
       },
       "The job folder must be an absolute path."},
      {"failures_without_result",
       [](char** e) { return korvex_get_release_failures("C:\\jobs", "1.0.0", "ab", nullptr, e); },
       "korvex_get_release_failures: the job folder, the version, the SHA-256 or the result is "
       "NULL, or the result's size is too small."},
      {"read_a_relative_folder",
       [](char** e) {
         korvex_last_update last{sizeof last, 0,  nullptr, nullptr, nullptr,
                                 nullptr,     -1, -1,      nullptr};
         return korvex_read_last_update("jobs", &last, e);
       },
       "The job folder must be an absolute path."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An expectation, not an assertion, so that one wrong line does not hide the cases after it. A
    // call that succeeds unexpectedly yields "" and fails here too.
    EXPECT_EQ(error_of(c.call), c.line);
  }
  EXPECT_EQ(korvex_run_self_test(nullptr, nullptr, nullptr), 1);
  // Nothing to free is no fault either.
  korvex_free(nullptr);
  korvex_handed_over_free(nullptr);
  korvex_last_update_free(nullptr);
  korvex_checked_release_free(nullptr);
  korvex_release_failures_free(nullptr);
}

// A caller built against the first header passes the smaller sizes of its structs: the DLL
// takes them and writes nothing past them.
TEST(KorvexAppDll, TakesTheSmallerStructsOfTheFirstKitAndWritesNothingPastThem) {
  test::TempFolder folder;
  test::write_file(folder / L"update-result.json",
                   "{\"ok\":true,\"code\":\"installed\",\"message\":\"Update installed and "
                   "verified.\",\"version\":\"2.0.0\"}");
  const std::string job_folder = test::utf8(folder.path());
  // The caller's struct ends just before updater_output. Everything from that member on stands for
  // memory that the caller does not own.
  SmallerLastUpdate buffer(offsetof(korvex_last_update, updater_output));
  ASSERT_EQ(error_of([&](char** e) {
              return korvex_read_last_update_running(job_folder.c_str(), "2.0.0", &buffer.last, e);
            }),
            "");
  EXPECT_EQ(buffer.last.outcome, KORVEX_INSTALLED);
  EXPECT_STREQ(buffer.last.version, "2.0.0");
  buffer.expect_nothing_written_past_it();
  // Freeing must respect the size as well. The bytes of updater_output still hold the fill, and a
  // free that ignored the size would take them for a pointer; the second check shows that it did
  // not clear them either.
  korvex_last_update_free(&buffer.last);
  buffer.expect_nothing_written_past_it();
}

// Without a result, what Korvex.exe is now said of the release of the last hand-over, in
// the members that the struct grew by; a caller with the struct of an earlier kit gets
// nothing written past it.
TEST(KorvexAppDll, SaysWhetherTheReleaseHandedOverIsInstalledWithoutAResult) {
  test::TempFolder folder;
  const std::string job_folder = test::utf8(folder.path());
  const std::wstring korvex = folder / L"Korvex.exe";
  // These are 14 bytes, the size that the record below gives.
  test::write_file(korvex, "MZ the release");
  // No result, and a hand-over of the release that Korvex.exe now is.
  test::write_file(folder / L"korvex-kit-releases.json",
                   "{\"handed_over\": null, \"last_hand_over\": {\"version\": \"2.0.0\", "
                   "\"sha256\": \"" +
                       test::file_sha256(korvex) + "\", \"size\": 14, \"target_exe\": " +
                       render_json_string(test::utf8(korvex)) + "}, \"releases\": []}");
  test::write_file(folder / L"korvex-kit-updater-output.txt", "the updater's words\n");
  struct Case {
    const char* name;
    std::size_t size;
  };
  // The first size ends before updater_output. The second includes it and ends before
  // installed_without_result, so the two sizes cover each earlier end of the struct named here.
  const Case cases[] = {
      {"first_kit", offsetof(korvex_last_update, updater_output)},
      {"second_kit", offsetof(korvex_last_update, installed_without_result)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallerLastUpdate buffer(c.size);
    ASSERT_EQ(error_of([&](char** e) {
                return korvex_read_last_update_running(job_folder.c_str(), "2.0.0", &buffer.last,
                                                       e);
              }),
              "");
    EXPECT_EQ(buffer.last.outcome, KORVEX_NO_RESULT);
    // For the first size the two values are equal and the condition is false: updater_output then
    // lies outside the caller's struct and holds only the fill, which must not be read as a
    // string.
    if (c.size > offsetof(korvex_last_update, updater_output)) {
      EXPECT_STREQ(buffer.last.updater_output, "the updater's words\n");
    }
    buffer.expect_nothing_written_past_it();
    korvex_last_update_free(&buffer.last);
    buffer.expect_nothing_written_past_it();
  }
  // The whole struct: installed, though not recorded.
  korvex_last_update last{};
  last.size = sizeof last;
  ASSERT_EQ(
      error_of([&](char** e) { return korvex_read_last_update(job_folder.c_str(), &last, e); }),
      "");
  EXPECT_EQ(last.outcome, KORVEX_NO_RESULT);
  // The outcome stays KORVEX_NO_RESULT, since no result file exists; this member alone tells that
  // the file at the target is the release handed over.
  EXPECT_EQ(last.installed_without_result, 1);
  EXPECT_STREQ(last.handed_over_version, "2.0.0");
  korvex_last_update_free(&last);
  EXPECT_EQ(last.handed_over_version, nullptr);
  // Korvex.exe another file: not installed.
  test::write_file(korvex, "MZ the old one");
  // The reset clears the size too, so it must be set again before the next call.
  last = {};
  last.size = sizeof last;
  ASSERT_EQ(
      error_of([&](char** e) { return korvex_read_last_update(job_folder.c_str(), &last, e); }),
      "");
  EXPECT_EQ(last.installed_without_result, 0);
  // The version of the last hand-over is still reported when the release is not installed, so a
  // caller must not take its presence as a sign of success.
  EXPECT_STREQ(last.handed_over_version, "2.0.0");
  korvex_last_update_free(&last);
}

TEST(KorvexAppDll, ReadsTheOutcomeWithTheVersionCheckTheUpdatersOutputAndTheRecord) {
  test::TempFolder folder;
  const std::string job_folder = test::utf8(folder.path());
  test::write_file(folder / L"update-result.json",
                   "{\"ok\":true,\"code\":\"installed\",\"message\":\"Update installed and "
                   "verified.\",\"version\":\"2.0.0\"}");
  struct Case {
    const char* name;
    const char* running_version;
    int runs_installed_version;
  };
  // The answer has three values: 1 for the installed version, 0 for another one, and -1 when there
  // is nothing to compare. "+2.0.0" counts as 2.0.0, so a plain comparison of the texts would not
  // do.
  const Case cases[] = {
      {"the_installed_version", "2.0.0", 1},
      {"spelled_with_a_plus", "+2.0.0", 1},
      {"the_previous_version", "1.0.0", 0},
      {"not_given", nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 5s are a value that no case expects, so a member that the DLL forgot to write cannot
    // pass for an answer.
    korvex_last_update last{sizeof last, 0, nullptr, nullptr, nullptr, nullptr, 5, 5, nullptr};
    ASSERT_EQ(error_of([&](char** e) {
                return korvex_read_last_update_running(job_folder.c_str(), c.running_version, &last,
                                                       e);
              }),
              "");
    EXPECT_EQ(last.runs_installed_version, c.runs_installed_version);
    // No output file has been written to the folder yet, and its absence is a null pointer, not an
    // empty text.
    EXPECT_EQ(last.updater_output, nullptr);
    korvex_last_update_free(&last);
  }

  // No result, but the updater's standard error of the last hand-over.
  DeleteFileW((folder / L"update-result.json").c_str());
  test::write_file(folder / L"korvex-kit-updater-output.txt",
                   "Invalid update job: trailing characters at line 3 column 1\n");
  korvex_last_update last{sizeof last, 0, nullptr, nullptr, nullptr, nullptr, 5, 5, nullptr};
  ASSERT_EQ(error_of([&](char** e) {
              return korvex_read_last_update_running(job_folder.c_str(), "1.0.0", &last, e);
            }),
            "");
  EXPECT_EQ(last.outcome, KORVEX_NO_RESULT);
  // The text comes back whole, with its final line break.
  EXPECT_STREQ(last.updater_output, "Invalid update job: trailing characters at line 3 column 1\n");
  // A running version was given this time, but without a result there is no installed version to
  // compare it with. So -1 does not by itself mean that the caller left the version out.
  EXPECT_EQ(last.runs_installed_version, -1);
  korvex_last_update_free(&last);
  EXPECT_EQ(last.updater_output, nullptr);

  // Starting at 1 makes sure that the 0 expected below was written by the call.
  int in_progress = 1;
  ASSERT_EQ(error_of([&](char** e) {
              return korvex_update_in_progress(job_folder.c_str(), &in_progress, e);
            }),
            "");
  EXPECT_EQ(in_progress, 0) << "no marker";

  // A SHA-256 in hexadecimal has 64 digits. The same string goes into the record and into both
  // lookups, so the digest matches each time.
  const std::string sha256(64, 'a');
  test::write_file(
      folder / L"korvex-kit-releases.json",
      "{\"handed_over\": null, \"releases\": [{\"version\": \"2.0.0\", \"sha256\": \"" + sha256 +
          "\", \"code\": \"health_failed_rolled_back\", \"message\": \"m\", "
          "\"refused\": true, \"failures\": 2, \"last_failure\": 17}]}");
  // The 9s differ from every number expected below, so each one has to be overwritten, also by the
  // lookup that finds nothing.
  korvex_release_failures failures{sizeof failures, 9, nullptr, nullptr, 9, 9, 9};
  ASSERT_EQ(error_of([&](char** e) {
              return korvex_get_release_failures(job_folder.c_str(), "2.0.0", sha256.c_str(),
                                                 &failures, e);
            }),
            "");
  EXPECT_EQ(failures.failed, 1);
  EXPECT_STREQ(failures.code, "health_failed_rolled_back");
  EXPECT_STREQ(failures.message, "m");
  EXPECT_EQ(failures.refused, 1);
  EXPECT_EQ(failures.failures, 2u);
  EXPECT_EQ(failures.last_failure, 17u);
  korvex_release_failures_free(&failures);
  // The digest is the same and only the version differs, so a record must match on more than its
  // digest. The struct is used again after its free without setting the size, which works only
  // because the free leaves the size in place.
  ASSERT_EQ(error_of([&](char** e) {
              return korvex_get_release_failures(job_folder.c_str(), "2.0.1", sha256.c_str(),
                                                 &failures, e);
            }),
            "");
  // A release without a record is a successful call that reports no failure; the values of the
  // first lookup must not linger in the struct.
  EXPECT_EQ(failures.failed, 0);
  EXPECT_EQ(failures.code, nullptr);
}

TEST(KorvexAppDll, HandsOutTextsThatTheCallerFrees) {
  test::TempFolder folder;
  const std::string report = test::utf8(folder / L"report.json");
  // The two escaped bytes are one letter beyond ASCII in UTF-8. They must reach the file
  // unchanged, neither escaped nor converted to another code page.
  const korvex_report_member members[] = {{"version", "2.0.0 \xC3\xA9"}};
  EXPECT_EQ(error_of([&](char** e) {
              return korvex_write_health_report(report.c_str(), 1, members, 1, e);
            }),
            "");
  // The "ok" member is not among the members passed: it comes from the 1 in the second argument
  // and stands before them. The whole text is compared, so indentation and the missing final line
  // break count too.
  EXPECT_EQ(test::read_file(folder / L"report.json"),
            "{\n  \"ok\": true,\n  \"version\": \"2.0.0 \xC3\xA9\"\n}");

  test::write_file(folder / L"update-result.json",
                   "{\"ok\":false,\"code\":\"install_failed\",\"message\":\"Could not replace "
                   "Korvex.exe: x\",\"version\":null}");
  // Outcome and flags start at -1, so that the outcome read below must come from the call.
  korvex_last_update last{sizeof last, -1, nullptr, nullptr, nullptr, nullptr, -1, -1, nullptr};
  const std::string job_folder = test::utf8(folder.path());
  ASSERT_EQ(
      error_of([&](char** e) { return korvex_read_last_update(job_folder.c_str(), &last, e); }),
      "");
  EXPECT_EQ(last.outcome, KORVEX_UPDATE_FAILED);
  EXPECT_STREQ(last.code, "install_failed");
  EXPECT_STREQ(last.message, "Could not replace Korvex.exe: x");
  // A JSON null for the version arrives as a null pointer, so a caller must check it before using
  // it as a string.
  EXPECT_EQ(last.version, nullptr);
  korvex_last_update_free(&last);
  EXPECT_EQ(last.code, nullptr);

  DeleteFileW((folder / L"update-result.json").c_str());
  // The struct is set up afresh, size included, so that nothing of the failed update can be
  // mistaken for the answer after the file is gone.
  last = {sizeof last, -1, nullptr, nullptr, nullptr, nullptr, -1, -1, nullptr};
  ASSERT_EQ(
      error_of([&](char** e) { return korvex_read_last_update(job_folder.c_str(), &last, e); }),
      "");
  // A missing result file is an outcome of its own, not an error: the call succeeds and leaves the
  // code null.
  EXPECT_EQ(last.outcome, KORVEX_NO_RESULT);
  EXPECT_EQ(last.code, nullptr);
  EXPECT_EQ(korvex_self_test_report_path(nullptr), 0) << "this test was not started as a self-test";
}

}  // namespace
}  // namespace korvex
