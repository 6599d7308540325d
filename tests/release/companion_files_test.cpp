// korvex-release check with the installation's other files: a C application on
// korvex-app.dll fails its self-test alone, with the loader's cause named, and passes with
// the DLL given by --with or found in --install-dir, whatever folder the tool runs from.
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "support/test_app.hpp"
#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

using test::utf8;
using test::without_carriage_returns;

test::ProcessResult check_with(const std::vector<std::wstring>& arguments,
                               const test::TempFolder& temporary,
                               std::optional<std::wstring> working_folder = std::nullopt) {
  test::ProcessOptions options{.working_folder = std::move(working_folder)};
  test::use_temporary_folder(options, temporary.path());
  std::vector<std::wstring> command{L"check", L"--exe",
                                    test::built_program(L"korvex-kit-example-c.exe")};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return test::run_release_tool(command, options);
}

TEST(CheckWithCompanionFiles, ACApplicationNeedsItsDllBesideItAndIsToldSo) {
  test::TempFolder temporary;
  const std::wstring dll = test::built_program(L"korvex-app.dll");
  const std::string ok =
      "ok: " + utf8(test::built_program(L"korvex-kit-example-c.exe")) + " passed its self-test\n";

  const auto alone = check_with({}, temporary);
  EXPECT_EQ(alone.exit_code, 1u);
  EXPECT_EQ(alone.standard_output.find("ok: "), std::string::npos) << alone.standard_output;
  const std::string errors = without_carriage_returns(alone.standard_error);
  EXPECT_TRUE(errors.starts_with(
      "health_failed_rolled_back: The new version failed its health check; the previous "
      "version was restored: Release health report is missing: "))
      << errors;
  EXPECT_NE(errors.find("\nkorvex-release check: Korvex.exe ended with exit code 0xC0000135 "
                        "(STATUS_DLL_NOT_FOUND) before it ran: a DLL that it needs is neither "
                        "beside it nor on the system; give the installation's other files with "
                        "--install-dir DIR or --with FILE\n"),
            std::string::npos)
      << errors;

  const auto with_dll = check_with({L"--with", dll}, temporary);
  EXPECT_EQ(with_dll.exit_code, 0u) << with_dll.standard_error;
  EXPECT_TRUE(without_carriage_returns(with_dll.standard_output).starts_with(ok))
      << with_dll.standard_output;

  // An installation folder as it is: its own Korvex.exe, the old version, stays out of it.
  test::TempFolder installation;
  test::write_file(installation / L"Korvex.exe", "MZ the installed version, no program");
  test::copy_file(dll, installation / L"korvex-app.dll");
  test::make_folder(installation / L"data");
  test::write_file(installation / L"data\\settings.json", "{}");
  const auto from_folder = check_with({L"--install-dir", installation.path()}, temporary);
  EXPECT_EQ(from_folder.exit_code, 0u) << from_folder.standard_error;
  EXPECT_TRUE(without_carriage_returns(from_folder.standard_output).starts_with(ok))
      << from_folder.standard_output;

  // Files one by one, more than one, beside a folder's.
  test::TempFolder extra;
  test::write_file(extra / L"readme.txt", "companion");
  const auto both = check_with(
      {L"--install-dir", installation.path(), L"--with", extra / L"readme.txt", L"--with", dll},
      temporary);
  EXPECT_EQ(both.exit_code, 0u) << both.standard_error;
  EXPECT_TRUE(test::list_folder(temporary.path()).empty())
      << "the temporary installation is removed with its companions";
}

// The self-test would otherwise inherit the caller's working folder, where Windows looks for
// DLLs too: a DLL lying there would make a release pass that fails once installed.
TEST(CheckWithCompanionFiles, SameVerdictFromAnyWorkingFolder) {
  test::TempFolder temporary;
  const std::wstring dll = test::built_program(L"korvex-app.dll");
  test::TempFolder holding_the_dll;
  test::copy_file(dll, holding_the_dll / L"korvex-app.dll");
  test::TempFolder empty;
  struct Case {
    const char* name;
    std::wstring working_folder;
    std::vector<std::wstring> arguments;
    DWORD exit_code;
  };
  const Case cases[] = {
      {"alone, from a folder with the DLL", holding_the_dll.path(), {}, 1},
      {"alone, from a folder without it", empty.path(), {}, 1},
      {"with the DLL, from a folder with the DLL", holding_the_dll.path(), {L"--with", dll}, 0},
      {"with the DLL, from a folder without it", empty.path(), {L"--with", dll}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = check_with(c.arguments, temporary, c.working_folder);
    EXPECT_EQ(checked.exit_code, c.exit_code) << checked.standard_error;
    if (c.exit_code != 0) {
      EXPECT_NE(without_carriage_returns(checked.standard_error).find("0xC0000135"),
                std::string::npos)
          << checked.standard_error;
    }
  }
  EXPECT_TRUE(test::list_folder(temporary.path()).empty());
  EXPECT_EQ(test::list_folder(empty.path()).size(), 0u) << "nothing is written where it runs";
}

TEST(CheckWithCompanionFiles, RefusesACompanionThatWouldReplaceTheReleaseOrCannotBeCopied) {
  test::TempFolder temporary;
  test::TempFolder folder;
  test::write_file(folder / L"KORVEX.EXE", "MZ");
  const auto replacing = check_with({L"--with", folder / L"KORVEX.EXE"}, temporary);
  EXPECT_EQ(replacing.exit_code, 2u);
  EXPECT_EQ(replacing.standard_error,
            "korvex-release check: --with names a Korvex.exe, which would replace the release "
            "(--exe) (see korvex-release check --help)\n");

  const std::wstring missing = folder / L"missing.dll";
  const auto absent = check_with({L"--with", missing}, temporary);
  EXPECT_EQ(absent.exit_code, 1u);
  EXPECT_TRUE(without_carriage_returns(absent.standard_error)
                  .starts_with("korvex-release check: cannot copy " + utf8(missing) +
                               " into the temporary installation: "))
      << absent.standard_error;
  EXPECT_TRUE(test::list_folder(temporary.path()).empty());
}

}  // namespace
}  // namespace korvex
