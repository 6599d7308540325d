// The release health check, running the test app as the newly installed Korvex.exe.
#include "install/run_health_check.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "platform/command_line.hpp"
#include "platform/error_text.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "support/inputs.hpp"
#include "support/outcome_text.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using test::file_exists;
using test::list_folder;
using test::manifest_for;
using test::nested_arrays;
using test::outcome_text;
using test::ScopedVariable;
using test::TempFolder;
using test::test_app;
using test::utf8;

constexpr const char* kDidNotPass =
    "health_failed: The new executable did not pass its offline release health check.";

// The limit only keeps a broken self-test from hanging the test.
constexpr auto kLongTimeout = 120s;
constexpr auto kPoll = 20ms;

// Test app 2 installed as Korvex.exe, and a private temporary folder, so that a report
// left behind is seen and no other test's report is.
struct HealthCheck {
  TempFolder install;
  TempFolder temporary;
  test::ScopedTemporaryFolder uses_temporary{temporary.path()};
  std::wstring target = install / L"Korvex.exe";
  Manifest manifest;

  HealthCheck() {
    test::copy_file(test_app(2), target);
    manifest = manifest_for(target);
  }

  [[nodiscard]] Status run(std::chrono::milliseconds timeout = kLongTimeout) const {
    return run_health_check(target, manifest, timeout, kPoll);
  }
};

TEST(RunHealthCheck, JudgesTheReportAndTheExitCodeInOrder) {
  struct Case {
    const char* name;
    const wchar_t* mode;
    std::optional<std::string> report;  // replaces the mode's report
    std::optional<int> exit_code;       // replaces the mode's exit code
    std::string outcome;
  };
  const std::string missing = "health_failed: Release health report is missing: " +
                              platform::system_error_text(ERROR_FILE_NOT_FOUND);
  const Case cases[] = {
      {"passes", L"pass", std::nullopt, std::nullopt, "ok"},
      {"other_members_ignored", L"pass", R"({"version": "2.0.0", "ok": true, "checks": [1, {}]})",
       std::nullopt, "ok"},
      {"ok_repeated_last_true", L"pass", R"({"ok": false, "ok": true})", std::nullopt, "ok"},
      {"white_space_after_the_value", L"pass", "\t{\"ok\": true}\r\n ", std::nullopt, "ok"},
      {"exit_code_1", L"exit1", std::nullopt, std::nullopt, kDidNotPass},
      {"exit_code_other", L"pass", std::nullopt, 42, kDidNotPass},
      {"ok_false", L"ok_false", std::nullopt, std::nullopt, kDidNotPass},
      {"ok_missing", L"pass", R"({"status": "ok"})", std::nullopt, kDidNotPass},
      {"ok_as_string", L"pass", R"({"ok": "true"})", std::nullopt, kDidNotPass},
      {"ok_as_number", L"pass", R"({"ok": 1})", std::nullopt, kDidNotPass},
      {"ok_repeated_last_false", L"pass", R"({"ok": true, "ok": false})", std::nullopt,
       kDidNotPass},
      {"bare_true", L"pass", "true", std::nullopt, kDidNotPass},
      {"nested_127_deep", L"pass", nested_arrays(127), std::nullopt, kDidNotPass},
      {"no_report", L"no_report", std::nullopt, std::nullopt, missing},
      {"not_json", L"not_json", std::nullopt, std::nullopt,
       "health_failed: trailing characters at line 1 column 13"},
      {"nested_128_deep", L"pass", nested_arrays(128), std::nullopt,
       "health_failed: recursion limit exceeded at line 1 column 128"},
      {"empty_report", L"pass", "", std::nullopt,
       "health_failed: EOF while parsing a value at line 1 column 0"},
      // A missing report wins over the exit code, an unparsable one too, and the exit code
      // over a report that says ok.
      {"no_report_and_exit_code_1", L"no_report", std::nullopt, 1, missing},
      {"not_json_and_exit_code_1", L"not_json", std::nullopt, 1,
       "health_failed: trailing characters at line 1 column 13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HealthCheck check;
    const ScopedVariable mode(L"KORVEX_TEST_SELF_TEST", c.mode);
    const ScopedVariable report(
        L"KORVEX_TEST_SELF_TEST_REPORT",
        c.report ? std::optional(platform::widen(*c.report)) : std::nullopt);
    const ScopedVariable exit_code(
        L"KORVEX_TEST_SELF_TEST_EXIT",
        c.exit_code ? std::optional(std::to_wstring(*c.exit_code)) : std::nullopt);
    EXPECT_EQ(outcome_text(check.run()), c.outcome);
    EXPECT_TRUE(list_folder(check.temporary.path()).empty()) << "health report left";
  }
}

TEST(RunHealthCheck, TheInstalledFileIsCheckedAfterThePassedSelfTest) {
  HealthCheck check;
  check.manifest = test::with_another_digest(check.manifest);
  EXPECT_EQ(outcome_text(check.run()),
            "health_failed: Downloaded executable SHA-256 does not match the signed release.");
}

TEST(RunHealthCheck, ATargetThatCannotBeStartedFails) {
  HealthCheck check;
  DeleteFileW(check.target.c_str());
  EXPECT_EQ(outcome_text(check.run()), "health_failed: Cannot start release health check: " +
                                           platform::system_error_text(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(list_folder(check.temporary.path()).empty());
}

TEST(RunHealthCheck, ASelfTestPastTheTimeoutIsTerminatedAndItsReportDeleted) {
  TempFolder records;  // outside the health check's temporary folder
  HealthCheck check;
  const std::wstring record = records / L"start.json";
  const ScopedVariable mode(L"KORVEX_TEST_SELF_TEST", L"hang");
  const ScopedVariable start_record(L"KORVEX_TEST_START_RECORD", record);
  // Long enough for the app to have started and written its record under a slow Wine.
  EXPECT_EQ(outcome_text(check.run(5s)), "health_failed: Release health check timed out.");
  EXPECT_TRUE(list_folder(check.temporary.path()).empty()) << "health report left";

  ASSERT_TRUE(file_exists(record)) << "the self-test never started";
  const auto* id =
      std::get_if<std::uint64_t>(&test::member(test::read_json_file(record), "process_id").value);
  ASSERT_NE(id, nullptr);
  const platform::unique_process process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(*id)));
  if (process) {
    EXPECT_EQ(WaitForSingleObject(process.get(), 0), WAIT_OBJECT_0) << "the self-test still runs";
  } else {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

// The self-test gets exactly its two arguments, the updater's environment and working
// folder, the null device as standard handles, and none of the updater's other
// inheritable handles.
TEST(RunHealthCheck, StartsTheSelfTestWithItsArgumentsAndNothingElseInherited) {
  TempFolder records;  // outside the health check's temporary folder
  HealthCheck check;
  const std::wstring probe_file = records / L"probe.txt";
  const platform::unique_file probe = test::open_inheritable_probe(probe_file);
  ASSERT_TRUE(probe);
  const auto probe_path = platform::canonicalize(probe_file);
  ASSERT_TRUE(probe_path.has_value());
  const std::wstring record = records / L"start.json";
  const ScopedVariable start_record(L"KORVEX_TEST_START_RECORD", record);
  const ScopedVariable probe_handle(L"KORVEX_TEST_PROBE_HANDLE",
                                    std::to_wstring(reinterpret_cast<std::uintptr_t>(probe.get())));
  const ScopedVariable marker(L"KORVEX_TEST_MARKER", L"inherited \u00e9 value");

  // The probe works: a child that inherits the probe, here as its standard input, names
  // the file.
  {
    const std::wstring arguments[] = {L"--unknown"};
    const auto control = platform::start_process({
        .program = test_app(2),
        .command_line = platform::build_command_line(test_app(2), arguments),
        .working_folder = std::nullopt,
        .environment = std::nullopt,
        .start_hidden = true,
        .standard_input = probe.get(),
    });
    ASSERT_TRUE(control.has_value()) << control.error().text();
    ASSERT_EQ(WaitForSingleObject(control->process.get(), 60000), WAIT_OBJECT_0);
    DWORD exit_code = 0;
    ASSERT_TRUE(GetExitCodeProcess(control->process.get(), &exit_code));
    ASSERT_EQ(exit_code, 2u);
  }
  ASSERT_EQ(test::member(test::read_json_file(record), "probe_handle"),
            JsonValue{utf8(*probe_path)});

  ASSERT_EQ(outcome_text(check.run()), "ok");
  const JsonValue started = test::read_json_file(record);
  const auto arguments = test::strings_member(started, "arguments");
  ASSERT_EQ(arguments.size(), 2u);
  EXPECT_EQ(arguments[0], "--self-test");
  const std::string report_start = utf8(check.temporary.path()) + "\\korvex-update-health-" +
                                   std::to_string(GetCurrentProcessId()) + "-";
  EXPECT_TRUE(arguments[1].starts_with(report_start) && arguments[1].ends_with("00.json"))
      << arguments[1];
  EXPECT_EQ(test::member(started, "probe_handle"), JsonValue{nullptr});
  EXPECT_EQ(test::strings_member(started, "standard_handles"),
            (std::vector<std::string>{"char", "char", "char"}));
  wchar_t working_folder[MAX_PATH + 1];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, working_folder);
  EXPECT_EQ(test::string_member(started, "working_folder"),
            utf8(std::wstring_view(working_folder, length)));
  EXPECT_EQ(test::string_member(test::member(started, "environment"), "KORVEX_TEST_MARKER"),
            "inherited \xC3\xA9 value");
}

}  // namespace
}  // namespace korvex
