// Recognising the self-test's arguments on a command line, as the updater quotes them.
#include "app/internal/self_test_arguments.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "platform/command_line.hpp"
#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

using test::utf8;

TEST(SelfTestReportPath, OnlyTheProgramSelfTestAndAPathAreASelfTest) {
  const std::wstring tricky = L"C:\\Temp dir\\\"quoted\" \u00e9\\report.json\\";
  const std::wstring arguments[] = {L"--self-test", tricky};
  const std::wstring quoted_by_the_updater =
      platform::build_command_line(L"C:\\Korvex\\Korvex.exe", arguments);
  struct Case {
    const char* name;
    std::wstring command_line;
    std::optional<std::string> report_path;
  };
  const Case cases[] = {
      {"plain", L"\"C:\\Korvex\\Korvex.exe\" --self-test C:\\Temp\\korvex-update-health-1-2.json",
       "C:\\Temp\\korvex-update-health-1-2.json"},
      {"quoted_with_spaces", L"Korvex.exe --self-test \"C:\\Temp dir\\report.json\"",
       "C:\\Temp dir\\report.json"},
      {"as_the_updater_quotes_it", quoted_by_the_updater, utf8(tricky)},
      {"no_arguments", L"Korvex.exe", std::nullopt},
      {"no_path", L"Korvex.exe --self-test", std::nullopt},
      {"one_argument_too_many", L"Korvex.exe --self-test report.json more", std::nullopt},
      {"other_case", L"Korvex.exe --Self-Test report.json", std::nullopt},
      {"path_first", L"Korvex.exe report.json --self-test", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::report_path_in(c.command_line), c.report_path);
  }
}

}  // namespace
}  // namespace korvex
