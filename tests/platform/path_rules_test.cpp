#include "platform/path_rules.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace korvex::platform {
namespace {

struct PathCase {
  const char* name;
  std::wstring path;
  bool absolute;
  std::optional<std::wstring> parent;
  std::optional<std::wstring> file;
};

TEST(PathRules, AbsoluteParentAndFileName) {
  const PathCase cases[] = {
      {"drive_root", L"C:\\", true, std::nullopt, std::nullopt},
      {"drive_file", L"C:\\Korvex\\Korvex.exe", true, L"C:\\Korvex", L"Korvex.exe"},
      {"forward_slashes", L"C:/Korvex/Korvex.exe", true, L"C:/Korvex", L"Korvex.exe"},
      {"file_at_root", L"C:\\job.json", true, L"C:\\", L"job.json"},
      {"drive_relative", L"C:job.json", false, L"C:", L"job.json"},
      {"root_relative", L"\\jobs\\job.json", false, L"\\jobs", L"job.json"},
      {"relative", L"jobs\\job.json", false, L"jobs", L"job.json"},
      {"bare_name", L"job.json", false, L"", L"job.json"},
      {"empty", L"", false, std::nullopt, std::nullopt},
      {"unc", L"\\\\server\\share\\jobs\\a.json", true, L"\\\\server\\share\\jobs", L"a.json"},
      {"unc_share_root", L"\\\\server\\share", true, std::nullopt, std::nullopt},
      {"verbatim", L"\\\\?\\C:\\Korvex\\Korvex.exe", true, L"\\\\?\\C:\\Korvex", L"Korvex.exe"},
      {"verbatim_root", L"\\\\?\\C:\\", true, std::nullopt, std::nullopt},
      {"verbatim_unc", L"\\\\?\\UNC\\srv\\sh\\a", true, L"\\\\?\\UNC\\srv\\sh\\", L"a"},
      {"device", L"\\\\.\\pipe\\x", true, L"\\\\.\\pipe\\", L"x"},
      {"dot_components_skipped", L"C:\\a\\.\\b\\.", true, L"C:\\a", L"b"},
      {"repeated_separators", L"C:\\a\\\\b", true, L"C:\\a", L"b"},
      {"dot_dot_has_no_file_name", L"C:\\a\\..", true, L"C:\\a", std::nullopt},
      {"trailing_separator", L"C:\\a\\b\\", true, L"C:\\a", L"b"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_absolute(c.path), c.absolute);
    EXPECT_EQ(parent_folder(c.path), c.parent);
    EXPECT_EQ(file_name(c.path), c.file);
  }
}

TEST(PathRules, Equality) {
  struct EqualityCase {
    const char* name;
    std::wstring a;
    std::wstring b;
    bool equal;
  };
  const EqualityCase cases[] = {
      {"same", L"C:\\a\\b", L"C:\\a\\b", true},
      {"drive_letter_case", L"c:\\a\\b", L"C:\\a\\b", true},
      {"verbatim_drive_letter_case", L"\\\\?\\c:\\a", L"\\\\?\\C:\\a", true},
      {"other_letter_case", L"C:\\A\\b", L"C:\\a\\b", false},
      {"repeated_separators_and_dots", L"C:\\a\\\\.\\b\\", L"C:\\a\\b", true},
      {"slash_and_backslash", L"C:/a/b", L"C:\\a\\b", true},
      {"verbatim_is_another_prefix", L"\\\\?\\C:\\a", L"C:\\a", false},
      {"dot_dot_is_a_component", L"C:\\a\\..\\b", L"C:\\b", false},
      {"different_length", L"C:\\a", L"C:\\a\\b", false},
      {"root_and_no_root", L"C:a", L"C:\\a", false},
  };
  for (const EqualityCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths_equal(c.a, c.b), c.equal);
    EXPECT_EQ(paths_equal(c.b, c.a), c.equal);
  }
}

TEST(PathRules, JoinAndReplaceExtension) {
  EXPECT_EQ(join_path(L"\\\\?\\C:\\jobs", L"update-result.json"),
            L"\\\\?\\C:\\jobs\\update-result.json");
  EXPECT_EQ(join_path(L"C:\\", L"x"), L"C:\\x");
  EXPECT_EQ(replace_extension(L"\\\\?\\C:\\K\\Korvex.exe", L"exe.rollback"),
            L"\\\\?\\C:\\K\\Korvex.exe.rollback");
  EXPECT_EQ(replace_extension(L"C:\\jobs\\update-result.json", L"json.tmp"),
            L"C:\\jobs\\update-result.json.tmp");
  EXPECT_EQ(replace_extension(L"C:\\K\\Korvex", L"tmp"), L"C:\\K\\Korvex.tmp");
  // A leading full stop starts the name, not an extension.
  EXPECT_EQ(replace_extension(L"C:\\K\\.hidden", L"tmp"), L"C:\\K\\.hidden.tmp");
  EXPECT_EQ(replace_extension(L"C:\\K\\a.b.c", L"d"), L"C:\\K\\a.b.d");
}

}  // namespace
}  // namespace korvex::platform
