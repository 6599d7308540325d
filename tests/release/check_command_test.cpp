// korvex-release check run end to end: the self-test as the updater runs it, the signature
// block and the version resource.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "platform/unique_handle.hpp"
#include "records/json_decoder.hpp"
#include "release/release_documents.hpp"
#include "support/executable_copies.hpp"
#include "support/installation.hpp"
#include "support/printing.hpp"
#include "support/release_signing.hpp"
#include "support/release_tool_runs.hpp"
#include "support/test_app.hpp"
#include "verify/base64url.hpp"
#include "verify/open_release.hpp"
#include "verify/publisher_key.hpp"
#include "verify/release_signature.hpp"

namespace korvex {
namespace {

using test::expect_refused;
using test::list_folder;
using test::release_tool_with_self_test;
using test::TempFolder;
using test::test_app;
using test::utf8;
using test::write_file;

// check runs the self-test as the updater runs a release it has just installed, and prints
// the line that the updater then prints; its temporary installation folder is removed.
TEST(ReleaseTool, CheckSaysWhatTheUpdaterSaysOfTheSelfTest) {
  // Skipping returns from the test here, so nothing below runs in a build without the development
  // key.
  if (!test::built_with_development_key()) {
    GTEST_SKIP() << test::kNoDevelopmentKey;
  }
  // One self-test that passes and three that fail in different ways. For each, the check and a
  // real update are run and their results compared, so the expected texts need not be written out
  // here.
  for (const wchar_t* self_test : {L"pass", L"exit1", L"no_report", L"not_json"}) {
    SCOPED_TRACE(utf8(self_test));
    TempFolder records;
    TempFolder temporary;
    const std::wstring record = records / L"self-test.json";
    const auto checked = release_tool_with_self_test({L"check", L"--exe", test_app(2)}, temporary,
                                                     self_test, record);
    // The folder is new for each round, so anything still in it was left behind by this run of the
    // check.
    EXPECT_TRUE(list_folder(temporary.path()).empty()) << "left in the temporary folder";

    // Now the updater itself installs the same release, number 2, over release 1, with the
    // self-test told through the environment to behave in the same way.
    test::Installation installation;
    TempFolder updater_temporary;
    test::ProcessOptions options;
    // Both variables are set because Windows looks at TMP before TEMP when it chooses the
    // temporary folder.
    options.environment[L"TMP"] = updater_temporary.path();
    options.environment[L"TEMP"] = updater_temporary.path();
    options.environment[L"KORVEX_TEST_SELF_TEST"] = self_test;
    const auto updated = installation.run_job(installation.lay_out_release(1, 2), options);
    EXPECT_EQ(checked.exit_code, updated.exit_code);
    EXPECT_EQ(checked.standard_error, updated.standard_error);
    // Compares two truth values, so it checks both directions: the ok line must be there when the
    // update succeeded and must be absent when it failed.
    EXPECT_EQ(
        checked.standard_output.starts_with("ok: " + utf8(test_app(2)) + " passed its self-test\n"),
        updated.exit_code == 0)
        << checked.standard_output;

    // Started as the updater starts it: through the canonical path of an installed
    // Korvex.exe, with a report path in the temporary folder and the null device.
    const auto canonical_temporary = platform::canonicalize(temporary.path());
    ASSERT_TRUE(canonical_temporary.has_value());
    const JsonValue started = test::read_json_file(record);
    const std::string command_line = test::string_member(started, "command_line");
    // Only the start of the folder's name and the part from Korvex.exe on are compared; what
    // stands between them is left open. The quotes around the path are part of the expectation.
    EXPECT_TRUE(
        command_line.starts_with("\"" + utf8(*canonical_temporary) + "\\korvex-release-check-") &&
        command_line.find("\\Korvex.exe\" --self-test ") != std::string::npos)
        << command_line;
    const auto arguments = test::strings_member(started, "arguments");
    ASSERT_EQ(arguments.size(), 2u);
    // The report path is expected under the temporary folder as it was named, whereas the path of
    // the executable above is in canonical form.
    EXPECT_TRUE(arguments[1].starts_with(utf8(temporary.path()) + "\\korvex-update-health-"))
        << arguments[1];
    EXPECT_EQ(test::strings_member(started, "standard_handles"),
              (std::vector<std::string>{"char", "char", "char"}));
  }
}

TEST(ReleaseTool, CheckReportsTheSignatureBlockAndTheVersionResource) {
  using Write = std::function<void(const std::wstring&)>;
  // The resource is captured by value because the returned function runs much later, in the loop
  // over the rows, when the parameter is long gone. An empty optional asks for a copy without a
  // version resource.
  const auto with_resource = [](std::optional<platform::VersionResource> resource) -> Write {
    return [resource](const std::wstring& path) {
      test::copy_with_version_resource(test_app(2), path, resource);
    };
  };
  const std::string unsigned_line =
      "signature: none; SmartScreen, Smart App Control and application-control policies block "
      "or warn about unsigned executables";
  struct Row {
    const char* name;
    Write write;
    std::vector<std::wstring> extra;
    std::vector<std::string> report;  // after the line of the passed self-test
    std::string error;                // after the path of the copy, or the whole line
  };
  const Row rows[] = {
      {"no version resource",
       with_resource(std::nullopt),
       {},
       {unsigned_line, "version resource: none"},
       ""},
      {"no version resource to agree with",
       with_resource(std::nullopt),
       {L"--version", L"2.0.0"},
       {unsigned_line, "version resource: none"},
       " has no version resource to agree with --version 2.0.0"},
      {"a resource without --version",
       with_resource({{{2, 0, 0, 7}, {2, 0, 0, 0}}}),
       {},
       {unsigned_line, "version resource: file version 2.0.0.7, product version 2.0.0.0"},
       ""},
      {"a resource that agrees",
       with_resource({{{2, 0, 0, 7}, {2, 0, 0, 0}}}),
       {L"--version", L"2.0.0"},
       {unsigned_line,
        "version resource: file version 2.0.0.7, product version 2.0.0.0, agreeing with "
        "--version 2.0.0"},
       ""},
      {"a product version that disagrees",
       with_resource({{{2, 0, 0, 0}, {1, 9, 0, 0}}}),
       {L"--version", L"2.0.0"},
       {unsigned_line, "version resource: file version 2.0.0.0, product version 1.9.0.0"},
       "korvex-release check: the version resource does not agree with --version 2.0.0"},
      {"a file version that only begins like it",
       with_resource({{{2, 0, 10, 0}, {2, 0, 1, 0}}}),
       {L"--version", L"2.0.1"},
       {unsigned_line, "version resource: file version 2.0.10.0, product version 2.0.1.0"},
       "korvex-release check: the version resource does not agree with --version 2.0.1"},
      {"a signature block",
       [](const std::wstring& path) {
         TempFolder stripped;
         // The resource is removed in an intermediate copy, and the signature block is then added
         // on the way to the final path. The row can therefore expect a signature and no version
         // resource together.
         test::copy_with_version_resource(test_app(2), stripped / L"Korvex.exe", std::nullopt);
         test::copy_with_certificate_table(stripped / L"Korvex.exe", path,
                                           {test::certificate(2, "signed"), {}, {}});
       },
       {},
       {"signature: an Authenticode signature block is present (whether it verifies is not "
        "checked here)",
        "version resource: none"},
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    TempFolder temporary;
    // The name stays the same in each row, even where --version is 2.0.1, so the outcome depends
    // on the content of the file alone.
    const std::wstring exe = folder / L"Korvex-2.0.0.exe";
    row.write(exe);
    std::vector<std::wstring> arguments = {L"check", L"--exe", exe};
    arguments.insert(arguments.end(), row.extra.begin(), row.extra.end());

    const auto run = release_tool_with_self_test(arguments, temporary, L"pass");
    std::string report = "ok: " + utf8(exe) + " passed its self-test\n";
    for (const std::string& line : row.report) report += line + "\n";
    EXPECT_EQ(run.standard_output, report);
    // An error that begins with the program's name is already the whole line. One that begins with
    // a space is completed with the program's name and the path, which is known only here. An
    // empty one stays empty and means success.
    const std::string error = row.error.empty() || row.error.starts_with("korvex-release")
                                  ? row.error
                                  : "korvex-release check: " + utf8(exe) + row.error;
    EXPECT_EQ(run.standard_error, error.empty() ? "" : error + "\n");
    // Failing to agree is an error and sets the exit code, while a missing signature alone is only
    // reported and leaves it at 0.
    EXPECT_EQ(run.exit_code, error.empty() ? 0u : 1u);
    EXPECT_TRUE(list_folder(temporary.path()).empty()) << "left in the temporary folder";
  }
}

TEST(ReleaseTool, CheckRefusesWhatTheUpdaterRefusesBeforeItsSelfTest) {
  TempFolder inputs;
  const std::wstring not_executable = inputs / L"readme.txt";
  // A Windows executable starts with the letters MZ; here they are reversed, so the file misses
  // the mark by their order only.
  write_file(not_executable, "ZM is not the start of an executable");
  const std::wstring missing = inputs / L"missing.exe";
  struct Row {
    const char* name;
    std::wstring exe;
    std::string line;
  };
  // The first line carries no command name or path, as it is the updater's own wording. The second
  // takes the reason from the system, because that text depends on the display language of
  // Windows.
  const Row rows[] = {
      {"not an executable", not_executable,
       "artifact_mismatch: Downloaded file is not a Windows executable."},
      {"missing file", missing,
       "korvex-release check: cannot read " + utf8(missing) + ": " +
           platform::system_error_text(ERROR_FILE_NOT_FOUND)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder temporary;
    // The self-test is set to pass, so the refusal can only come from the checks made before it
    // would start.
    expect_refused(release_tool_with_self_test({L"check", L"--exe", row.exe}, temporary, L"pass"),
                   row.line);
    EXPECT_TRUE(list_folder(temporary.path()).empty()) << "left in the temporary folder";
  }
}

}  // namespace
}  // namespace korvex
