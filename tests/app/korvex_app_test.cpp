// The C interface of korvex-app.dll, called through its import library: bad input is an
// error with a clear line, never a crash, and what it hands out can be freed.
#include "app/korvex_app.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

// The error line of a call that fails, "" when it succeeds.
std::string error_of(const std::function<int(char**)>& call) {
  char* error = nullptr;
  const int status = call(&error);
  std::string line = status == KORVEX_OK ? "" : (error != nullptr ? error : "(no error text)");
  if (status == KORVEX_OK) {
    EXPECT_EQ(error, nullptr);
  }
  korvex_free(error);
  return line;
}

TEST(KorvexAppDll, BadInputIsAnErrorWithAClearLine) {
  const korvex_handover valid_request{
      sizeof(korvex_handover), "C:\\jobs", "C:\\jobs\\new.exe", "{}", nullptr, 1};
  korvex_handover small_request = valid_request;
  small_request.size = sizeof(korvex_handover) - 1;
  korvex_handover no_folder = valid_request;
  no_folder.job_folder = nullptr;
  korvex_handed_over small_result{};
  small_result.size = 1;
  korvex_last_update small_last_update{};
  small_last_update.size = 1;
  const korvex_report_member no_name{nullptr, "x"};
  struct Case {
    const char* name;
    std::function<int(char**)> call;
    std::string line;
  };
  const Case cases[] = {
      {"check_without_envelope",
       [](char** e) { return korvex_check_release(nullptr, "C:\\a.exe", nullptr, nullptr, e); },
       "korvex_check_release: the envelope text and the download's path must not be NULL."},
      {"check_of_a_text_that_is_no_envelope",
       [](char** e) { return korvex_check_release("[]", "C:\\a.exe", "stable", nullptr, e); },
       "Invalid update envelope: invalid length 0, expected struct Envelope with 3 elements at "
       "line 1 column 2"},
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
         korvex_last_update last{sizeof last, 0, nullptr, nullptr, nullptr};
         return korvex_read_last_update(nullptr, &last, e);
       },
       "korvex_read_last_update: the job folder or the result is NULL, or the result's size is "
       "too small."},
      {"read_into_a_small_result",
       [&](char** e) { return korvex_read_last_update("C:\\jobs", &small_last_update, e); },
       "korvex_read_last_update: the job folder or the result is NULL, or the result's size is "
       "too small."},
      {"read_a_relative_folder",
       [](char** e) {
         korvex_last_update last{sizeof last, 0, nullptr, nullptr, nullptr};
         return korvex_read_last_update("jobs", &last, e);
       },
       "The job folder must be an absolute path."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(c.call), c.line);
  }
  EXPECT_EQ(korvex_run_self_test(nullptr, nullptr, nullptr), 1);
  // Nothing to free is no fault either.
  korvex_free(nullptr);
  korvex_handed_over_free(nullptr);
  korvex_last_update_free(nullptr);
}

TEST(KorvexAppDll, HandsOutTextsThatTheCallerFrees) {
  test::TempFolder folder;
  const std::string report = test::utf8(folder / L"report.json");
  const korvex_report_member members[] = {{"version", "2.0.0 \xC3\xA9"}};
  EXPECT_EQ(error_of([&](char** e) {
              return korvex_write_health_report(report.c_str(), 1, members, 1, e);
            }),
            "");
  EXPECT_EQ(test::read_file(folder / L"report.json"),
            "{\n  \"ok\": true,\n  \"version\": \"2.0.0 \xC3\xA9\"\n}");

  test::write_file(folder / L"update-result.json",
                   "{\"ok\":false,\"code\":\"install_failed\",\"message\":\"Could not replace "
                   "Korvex.exe: x\",\"version\":null}");
  korvex_last_update last{sizeof last, -1, nullptr, nullptr, nullptr};
  const std::string job_folder = test::utf8(folder.path());
  ASSERT_EQ(
      error_of([&](char** e) { return korvex_read_last_update(job_folder.c_str(), &last, e); }),
      "");
  EXPECT_EQ(last.outcome, KORVEX_UPDATE_FAILED);
  EXPECT_STREQ(last.code, "install_failed");
  EXPECT_STREQ(last.message, "Could not replace Korvex.exe: x");
  EXPECT_EQ(last.version, nullptr);
  korvex_last_update_free(&last);
  EXPECT_EQ(last.code, nullptr);

  DeleteFileW((folder / L"update-result.json").c_str());
  last = {sizeof last, -1, nullptr, nullptr, nullptr};
  ASSERT_EQ(
      error_of([&](char** e) { return korvex_read_last_update(job_folder.c_str(), &last, e); }),
      "");
  EXPECT_EQ(last.outcome, KORVEX_NO_RESULT);
  EXPECT_EQ(last.code, nullptr);
  EXPECT_EQ(korvex_self_test_report_path(nullptr), 0) << "this test was not started as a self-test";
}

}  // namespace
}  // namespace korvex
