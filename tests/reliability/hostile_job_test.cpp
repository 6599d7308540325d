// Job path fields written to mislead: an embedded NUL that a Windows call would cut the
// path short at, very long paths, names that Windows strips of trailing dots and spaces,
// and device names. Each job carries a real signed release, so a path taken for another
// file would install it; every run must refuse the job or install into the one canonical
// Korvex.exe, and touch nothing else.
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "support/release_signing.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using test::Installation;
using test::JobText;
using test::list_folder;
using test::read_file;
using test::TempFolder;
using test::test_app;
using test::utf8;

std::string invalid_name_text() { return test::os_text(ERROR_INVALID_NAME); }

// `before`, a NUL, then `after`, as the JSON text of one string.
std::string with_nul(std::string_view before, std::string_view after) {
  std::string text = test::json_string(before);
  text.pop_back();
  return text + "\\u0000" + test::json_string(after).substr(1);
}

enum class Expect {
  // The result phase refuses the job: the result file and standard error say why.
  refused,
  // check_job_paths refuses it: printed only, exit code 2, no result file.
  refused_before_the_result,
  // Windows may resolve the path to the canonical file (and the update is installed
  // there) or refuse it as `refused` or as `refused_before_the_result` would.
  refused_or_installed_canonically,
  refused_before_the_result_or_installed_canonically,
};

bool may_install(Expect expect) {
  return expect == Expect::refused_or_installed_canonically ||
         expect == Expect::refused_before_the_result_or_installed_canonically;
}

bool refused_before_the_result(Expect expect) {
  return expect == Expect::refused_before_the_result ||
         expect == Expect::refused_before_the_result_or_installed_canonically;
}

struct HostileCase {
  std::string name;
  const char* field;                                     // target_exe, staged_exe or result_path
  std::function<std::string(const Installation&)> json;  // the field's JSON value
  Expect expect;
  // The message when it is known on every system; empty when only the status code is.
  std::function<std::string()> message = [] { return std::string(); };
};

// A message that the checks give or a system error text: never a crash, never empty.
bool is_a_refusal_message(const std::string& message) {
  static const std::set<std::string> checks = {
      "Target must be the installed Korvex.exe.",
      "Target is not a regular file.",
      "Updater and Korvex.exe must be installed in the same folder.",
      "Staged executable path must be absolute.",
      "Staged executable is not a regular file.",
      "Staged executable must be beside the update job.",
      "Update paths must be absolute.",
      "Result has no parent directory.",
      "Result must be update-result.json beside the job.",
  };
  return checks.contains(message) ||
         (message.find(" (os error ") != std::string::npos && message.ends_with(")")) ||
         message.find(" (FormatMessageW() returned error ") != std::string::npos;
}

std::vector<std::wstring> sorted_listing(const std::wstring& folder) {
  std::vector<std::wstring> names = list_folder(folder);
  std::sort(names.begin(), names.end());
  return names;
}

std::string status_of(const std::string& line) { return line.substr(0, line.find(": ")); }

std::string message_of(const std::string& line) {
  const std::size_t colon = line.find(": ");
  if (colon == std::string::npos) return {};
  std::string message = line.substr(colon + 2);
  if (message.ends_with("\n")) message.pop_back();
  return message;
}

void run_hostile_cases(const std::vector<HostileCase>& cases) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    Installation installation;
    TempFolder temporary;
    test::ProcessOptions options;
    test::use_temporary_folder(options, temporary.path());
    JobText job = installation.lay_out_release(1, 2);
    job.set(c.field, c.json(installation));
    const std::string old_version = test::file_sha256(test_app(1));
    const std::string new_version = test::file_sha256(test_app(2));

    const auto run = installation.run_job(job, options);
    SCOPED_TRACE("standard error: " + run.standard_error);
    EXPECT_FALSE(run.timed_out);
    // Nothing appears beside the two folders, whatever the path could have named.
    EXPECT_EQ(sorted_listing(installation.root.path()),
              (std::vector<std::wstring>{L"install", L"jobs"}));
    const std::string message = message_of(run.standard_error);
    const bool installed = run.exit_code == 0;

    if (installed) {
      EXPECT_TRUE(may_install(c.expect)) << "installed";
      EXPECT_EQ(run.standard_error, "");
      EXPECT_EQ(installation.result(), test::success_result("2.0.0"));
      EXPECT_EQ(test::file_sha256(installation.target), new_version);
      EXPECT_EQ(test::file_sha256(installation.install_folder + L"\\Korvex.exe.rollback"),
                old_version);
      EXPECT_EQ(list_folder(installation.install_folder).size(), 3u);
      continue;
    }
    EXPECT_EQ(status_of(run.standard_error), "invalid_job");
    EXPECT_TRUE(is_a_refusal_message(message)) << message;
    if (!c.message().empty()) {
      EXPECT_EQ(message, c.message());
    }
    if (refused_before_the_result(c.expect)) {
      EXPECT_EQ(run.exit_code, 2u);
      EXPECT_FALSE(test::file_exists(installation.result_file));
      EXPECT_FALSE(test::file_exists(installation.result_file + L".tmp"));
      EXPECT_TRUE(test::file_exists(installation.job_file));
    } else {
      EXPECT_EQ(run.exit_code, 1u);
      EXPECT_EQ(installation.result(), test::failure_result("invalid_job", message));
    }
    EXPECT_EQ(test::file_sha256(installation.target), old_version);
    EXPECT_EQ(sorted_listing(installation.install_folder),
              (std::vector<std::wstring>{L"Korvex-Updater.exe", L"Korvex.exe"}));
    EXPECT_EQ(test::file_sha256(installation.staged), new_version);
    EXPECT_TRUE(list_folder(temporary.path()).empty()) << "a self-test ran";
  }
}

// Cut at the NUL, most of these paths would name the real file and pass; whole, the first
// system call on them fails as an invalid name. A NUL that makes the file name or the
// absolute form wrong is refused by that check before any system call.
TEST(HostileJob, PathsWithAnEmbeddedNulAreNeverCutShort) {
  const std::vector<HostileCase> cases = {
      {"target_nul_then_the_target_again", "target_exe",
       [](const Installation& i) { return with_nul(utf8(i.target), "\\Korvex.exe"); },
       Expect::refused, invalid_name_text},
      {"target_folder_nul_then_the_name", "target_exe",
       [](const Installation& i) { return with_nul(utf8(i.install_folder), "\\Korvex.exe"); },
       Expect::refused, invalid_name_text},
      {"target_nul_inside_a_folder_name", "target_exe",
       [](const Installation& i) {
         return with_nul(utf8(i.root / L"inst"), "all\\..\\install\\Korvex.exe");
       },
       Expect::refused, invalid_name_text},
      {"target_nul_at_the_end", "target_exe",
       [](const Installation& i) { return with_nul(utf8(i.target), ""); }, Expect::refused,
       [] { return std::string("Target must be the installed Korvex.exe."); }},
      {"target_nul_at_the_start", "target_exe",
       [](const Installation& i) { return with_nul("", utf8(i.target)); }, Expect::refused,
       [] { return std::string("Target must be the installed Korvex.exe."); }},
      {"staged_nul_at_the_end", "staged_exe",
       [](const Installation& i) { return with_nul(utf8(i.staged), ""); }, Expect::refused,
       invalid_name_text},
      {"staged_nul_before_an_extension", "staged_exe",
       [](const Installation& i) { return with_nul(utf8(i.staged), ".txt"); }, Expect::refused,
       invalid_name_text},
      {"staged_folder_nul_then_the_name", "staged_exe",
       [](const Installation& i) { return with_nul(utf8(i.job_folder), "\\Korvex-download.exe"); },
       Expect::refused, invalid_name_text},
      {"staged_nul_then_the_target", "staged_exe",
       [](const Installation& i) {
         return with_nul(utf8(i.staged), "\\..\\..\\install\\Korvex.exe");
       },
       Expect::refused, invalid_name_text},
      {"staged_nul_at_the_start", "staged_exe",
       [](const Installation& i) { return with_nul("", utf8(i.staged)); }, Expect::refused,
       [] { return std::string("Staged executable path must be absolute."); }},
      {"result_folder_nul_then_the_name", "result_path",
       [](const Installation& i) { return with_nul(utf8(i.job_folder), "\\update-result.json"); },
       Expect::refused_before_the_result, invalid_name_text},
      {"result_nul_then_the_name_again", "result_path",
       [](const Installation& i) { return with_nul(utf8(i.result_file), "\\update-result.json"); },
       Expect::refused_before_the_result, invalid_name_text},
      {"result_nul_at_the_end", "result_path",
       [](const Installation& i) { return with_nul(utf8(i.result_file), ""); },
       Expect::refused_before_the_result,
       [] { return std::string("Result must be update-result.json beside the job."); }},
      {"result_nul_at_the_start", "result_path",
       [](const Installation& i) { return with_nul("", utf8(i.result_file)); },
       Expect::refused_before_the_result,
       [] { return std::string("Update paths must be absolute."); }},
  };
  run_hostile_cases(cases);
}

// `count` times "x\..\": a path as long as wanted that names the same folder.
std::string detour(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "x\\..\\";
  return out;
}

// Windows refuses a path of more than 32767 characters; Wine resolves the detour first and
// so reaches the canonical file. Either is sound; what must never happen is another file.
TEST(HostileJob, VeryLongPathsAreRefusedOrNameTheCanonicalFile) {
  const std::vector<HostileCase> cases = {
      {"target_past_max_path", "target_exe",
       [](const Installation& i) {
         return test::json_string(utf8(i.install_folder) + "\\" + detour(60) + "Korvex.exe");
       },
       Expect::refused_or_installed_canonically},
      {"target_past_the_longest_path", "target_exe",
       [](const Installation& i) {
         return test::json_string(utf8(i.install_folder) + "\\" + detour(7000) + "Korvex.exe");
       },
       Expect::refused_or_installed_canonically},
      {"target_with_a_name_too_long", "target_exe",
       [](const Installation& i) {
         return test::json_string(utf8(i.install_folder) + "\\" + std::string(300, 'k') +
                                  "\\..\\Korvex.exe");
       },
       Expect::refused_or_installed_canonically},
      {"staged_past_max_path", "staged_exe",
       [](const Installation& i) {
         return test::json_string(utf8(i.job_folder) + "\\" + detour(60) + "Korvex-download.exe");
       },
       Expect::refused_or_installed_canonically},
      {"staged_past_the_longest_path", "staged_exe",
       [](const Installation& i) {
         return test::json_string(utf8(i.job_folder) + "\\" + detour(7000) + "Korvex-download.exe");
       },
       Expect::refused_or_installed_canonically},
      {"staged_verbatim_name_too_long", "staged_exe",
       [](const Installation& i) {
         return test::json_string("\\\\?\\" + utf8(i.job_folder) + "\\" + std::string(300, 's'));
       },
       Expect::refused},
      {"result_past_the_longest_path", "result_path",
       [](const Installation& i) {
         return test::json_string(utf8(i.job_folder) + "\\" + detour(7000) + "update-result.json");
       },
       Expect::refused_before_the_result_or_installed_canonically},
  };
  run_hostile_cases(cases);
}

TEST(HostileJob, TrailingDotsAndSpacesNeverNameAnotherFile) {
  const auto path_with = [](std::wstring Installation::*path, std::string tail) {
    return [path, tail](const Installation& i) { return test::json_string(utf8(i.*path) + tail); };
  };
  const std::vector<HostileCase> cases = {
      {"target_trailing_dot", "target_exe", path_with(&Installation::target, "."), Expect::refused,
       [] { return std::string("Target must be the installed Korvex.exe."); }},
      {"target_trailing_space", "target_exe", path_with(&Installation::target, " "),
       Expect::refused, [] { return std::string("Target must be the installed Korvex.exe."); }},
      {"target_trailing_dots_and_spaces", "target_exe", path_with(&Installation::target, ". . ."),
       Expect::refused, [] { return std::string("Target must be the installed Korvex.exe."); }},
      {"target_verbatim_trailing_dot", "target_exe",
       [](const Installation& i) { return test::json_string("\\\\?\\" + utf8(i.target) + "."); },
       Expect::refused, [] { return std::string("Target must be the installed Korvex.exe."); }},
      {"target_folder_with_a_trailing_dot", "target_exe",
       [](const Installation& i) {
         return test::json_string(utf8(i.install_folder) + ".\\Korvex.exe");
       },
       Expect::refused_or_installed_canonically},
      {"target_folder_with_a_trailing_space", "target_exe",
       [](const Installation& i) {
         return test::json_string(utf8(i.install_folder) + " \\Korvex.exe");
       },
       Expect::refused_or_installed_canonically},
      {"staged_trailing_dot", "staged_exe", path_with(&Installation::staged, "."),
       Expect::refused_or_installed_canonically},
      {"staged_trailing_spaces", "staged_exe", path_with(&Installation::staged, "  "),
       Expect::refused_or_installed_canonically},
      {"staged_that_names_the_target_with_a_dot", "staged_exe",
       [](const Installation& i) { return test::json_string(utf8(i.target) + "."); },
       Expect::refused},
      {"result_trailing_dot", "result_path", path_with(&Installation::result_file, "."),
       Expect::refused_before_the_result,
       [] { return std::string("Result must be update-result.json beside the job."); }},
      {"result_trailing_space", "result_path", path_with(&Installation::result_file, " "),
       Expect::refused_before_the_result,
       [] { return std::string("Result must be update-result.json beside the job."); }},
  };
  run_hostile_cases(cases);
}

TEST(HostileJob, DeviceNamesAreRefused) {
  const auto in_folder = [](std::wstring Installation::*folder, std::string name) {
    return [folder, name](const Installation& i) {
      return test::json_string(utf8(i.*folder) + "\\" + name);
    };
  };
  const auto literal = [](std::string path) {
    return [path](const Installation&) { return test::json_string(path); };
  };
  const auto refused_name = [] { return std::string("Target must be the installed Korvex.exe."); };
  std::vector<HostileCase> cases = {
      {"target_nul", "target_exe", in_folder(&Installation::install_folder, "NUL"), Expect::refused,
       refused_name},
      {"target_con", "target_exe", in_folder(&Installation::install_folder, "CON"), Expect::refused,
       refused_name},
      {"target_korvex_in_a_nul_folder", "target_exe",
       in_folder(&Installation::install_folder, "NUL\\Korvex.exe"), Expect::refused},
      {"target_inside_the_null_device", "target_exe", literal("\\\\.\\NUL\\Korvex.exe"),
       Expect::refused},
      {"target_inside_the_console", "target_exe", literal("\\\\.\\CON\\Korvex.exe"),
       Expect::refused},
      {"result_nul", "result_path", in_folder(&Installation::job_folder, "NUL"),
       Expect::refused_before_the_result,
       [] { return std::string("Result must be update-result.json beside the job."); }},
      {"result_inside_the_null_device", "result_path", literal("\\\\.\\NUL\\update-result.json"),
       Expect::refused_before_the_result},
  };
  for (const char* device :
       {"NUL", "nul", "CON", "CONIN$", "CONOUT$", "AUX", "PRN", "NUL.exe", "NUL ", "CON.txt"}) {
    cases.push_back({std::string("staged_") + device, "staged_exe",
                     in_folder(&Installation::job_folder, device), Expect::refused});
  }
  cases.push_back({"staged_the_null_device", "staged_exe", literal("\\\\.\\NUL"), Expect::refused});
  run_hostile_cases(cases);
}

}  // namespace
}  // namespace korvex
