// The application's side of the self-test: the report that the updater judges, written
// whole or not at all.
#include "app/self_test.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>

#include "platform/error_text.hpp"
#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

using test::TempFolder;
using test::utf8;

using Members = std::vector<app::ReportMember>;

TEST(RunSelfTest, TurnsTheChecksAnswerIntoTheReportAndTheExitCode) {
  struct Case {
    const char* name;
    std::function<bool(Members&)> check;
    std::string report;
    int exit_code;
  };
  const Case cases[] = {
      {"passes", [](Members&) { return true; }, "{\n  \"ok\": true\n}", 0},
      {"says_false", [](Members&) { return false; }, "{\n  \"ok\": false\n}", 1},
      {"throws",
       [](Members&) -> bool { throw std::runtime_error("settings \"main\" are unreadable"); },
       "{\n  \"ok\": false,\n  \"error\": \"settings \\\"main\\\" are unreadable\"\n}", 1},
      {"throws_text_that_is_not_utf8",
       [](Members&) -> bool { throw std::runtime_error("bad \xFF byte"); },
       "{\n  \"ok\": false,\n  \"error\": \"bad \xEF\xBF\xBD byte\"\n}", 1},
      {"throws_something_else", [](Members&) -> bool { throw 42; },
       "{\n  \"ok\": false,\n  \"error\": \"The self-test ended with an exception that is not a "
       "std::exception.\"\n}",
       1},
      {"further_members",
       [](Members& members) {
         members.push_back({"version", std::string("2.0.0 \u00e9")});
         members.push_back({"database", true});
         members.push_back({"checked_files", std::uint64_t{12}});
         return true;
       },
       "{\n  \"ok\": true,\n  \"version\": \"2.0.0 \xC3\xA9\",\n  \"database\": true,\n  "
       "\"checked_files\": 12\n}",
       0},
      {"further_members_of_a_failed_check",
       [](Members& members) {
         members.push_back({"database", false});
         return false;
       },
       "{\n  \"ok\": false,\n  \"database\": false\n}", 1},
      // A second "ok" would decide the report; it fails the self-test instead.
      {"a_member_named_ok",
       [](Members& members) {
         members.push_back({"ok", true});
         return false;
       },
       "{\n  \"ok\": false,\n  \"error\": \"A further health report member may not be named "
       "\\\"ok\\\".\"\n}",
       1},
      {"a_member_given_twice",
       [](Members& members) {
         members.push_back({"disk", true});
         members.push_back({"disk", false});
         return true;
       },
       "{\n  \"ok\": false,\n  \"error\": \"The health report member \\\"disk\\\" is given "
       "twice.\"\n}",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::wstring report = folder / L"korvex-update-health-1-2.json";
    EXPECT_EQ(app::run_self_test(utf8(report), c.check), c.exit_code);
    EXPECT_EQ(test::read_file(report), c.report);
    EXPECT_EQ(test::list_folder(folder.path()),
              std::vector<std::wstring>{L"korvex-update-health-1-2.json"})
        << "a temporary file is left beside the report";
  }
}

TEST(WriteHealthReport, RefusesMembersThatWouldChangeOrBreakTheReportAndWritesNothing) {
  struct Case {
    const char* name;
    Members members;
    std::string line;
  };
  const Case cases[] = {
      {"named_ok", {{"ok", true}}, "A further health report member may not be named \"ok\"."},
      {"given_twice",
       {{"a", true}, {"b", true}, {"a", false}},
       "The health report member \"a\" is given twice."},
      {"name_not_utf8", {{"\xC0\xAF", true}}, "A health report member's name is not valid UTF-8."},
      {"value_not_utf8",
       {{"text", std::string("\xED\xA0\x80")}},
       "The health report member \"text\" is not valid UTF-8."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto written =
        app::write_health_report(utf8(folder / L"report.json"), {.ok = true, .members = c.members});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().line(), c.line);
    EXPECT_TRUE(test::list_folder(folder.path()).empty());
  }
}

TEST(RunSelfTest, AReportThatCannotBeWrittenFailsTheSelfTest) {
  TempFolder folder;
  test::make_folder(folder / L"report-is-a-folder.json");
  struct Case {
    const char* name;
    std::wstring report;
    std::string line;
  };
  const Case cases[] = {
      {"folder_missing", folder / L"missing\\report.json",
       "Cannot write the health report: " + platform::system_error_text(ERROR_PATH_NOT_FOUND)},
      {"a_folder_at_the_path", folder / L"report-is-a-folder.json",
       "Cannot write the health report: " + platform::system_error_text(ERROR_ACCESS_DENIED)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::run_self_test(utf8(c.report), [](Members&) { return true; }), 1);
    const auto written = app::write_health_report(utf8(c.report), {.ok = true, .members = {}});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().line(), c.line);
    EXPECT_EQ(test::list_folder(folder.path()),
              std::vector<std::wstring>{L"report-is-a-folder.json"});
  }
}

}  // namespace
}  // namespace korvex
