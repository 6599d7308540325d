#include "contract/update_result.hpp"

#include <gtest/gtest.h>
#include <iterator>
#include <vector>

#include "platform/files.hpp"
#include "support/installation.hpp"

namespace korvex {
namespace {

using test::read_file;
using test::TempFolder;
using test::write_file;

JobFolder paths_in(const TempFolder& folder) { return JobFolder(folder.path()); }

TEST(WriteUpdateResult, WritesAFreshResultAndNoTemporaryFile) {
  TempFolder folder;
  ASSERT_TRUE(write_update_result(paths_in(folder), Installed{"+1.2.3"}).has_value());
  EXPECT_EQ(read_file(folder / L"update-result.json"), test::success_result("+1.2.3"));
  EXPECT_FALSE(test::file_exists(folder / L"update-result.json.tmp"));
}

TEST(WriteUpdateResult, ReplacesAnEarlierResultAndTemporaryFile) {
  TempFolder folder;
  write_file(folder / L"update-result.json", "earlier result, longer than the new one will be");
  write_file(folder / L"update-result.json.tmp", std::string(4096, 'x'));
  const UpdateError error{StatusCode::invalid_manifest, "Release URL must use HTTPS."};
  ASSERT_TRUE(write_update_result(paths_in(folder), error).has_value());
  EXPECT_EQ(read_file(folder / L"update-result.json"),
            test::failure_result("invalid_manifest", "Release URL must use HTTPS."));
  EXPECT_FALSE(test::file_exists(folder / L"update-result.json.tmp"));
}

// The attributes a leftover update-result.json.tmp may carry that a plain create refuses.
struct LeftoverCase {
  const char* name;
  DWORD attributes;
};
constexpr LeftoverCase kLeftovers[] = {
    {"hidden", FILE_ATTRIBUTE_HIDDEN},
    {"system", FILE_ATTRIBUTE_SYSTEM},
    {"read_only", FILE_ATTRIBUTE_READONLY},
};

// Windows refuses to create over a hidden or system update-result.json.tmp (error 5) and to
// write a read-only one; Wine writes over all three and keeps their attributes, which the
// rename then passes on to the result. Either way the result must be recorded, as a plain
// file. The refusal itself is seen on Windows only.
TEST(WriteUpdateResult, RecordsOverATemporaryFileLeftHiddenSystemOrReadOnly) {
  constexpr DWORD kLeftover =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
  std::vector<LeftoverCase> cases(std::begin(kLeftovers), std::end(kLeftovers));
  cases.push_back({"all_three", kLeftover});
  for (const LeftoverCase& row : cases) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    const std::wstring temporary = folder / L"update-result.json.tmp";
    write_file(temporary, std::string(4096, 'x'));
    ASSERT_TRUE(SetFileAttributesW(temporary.c_str(), row.attributes));
    ASSERT_EQ(GetFileAttributesW(temporary.c_str()) & kLeftover, row.attributes);

    const auto written = write_update_result(paths_in(folder), Installed{"1.2.3"});
    ASSERT_TRUE(written.has_value()) << written.error().text();
    const std::wstring result = folder / L"update-result.json";
    EXPECT_EQ(read_file(result), test::success_result("1.2.3"));
    const DWORD attributes = GetFileAttributesW(result.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes & kLeftover, 0u) << std::hex << attributes;
    EXPECT_FALSE(test::file_exists(temporary));
  }
}

// What the clearing above is for: Windows refuses the plain create over a hidden or system
// leftover, and write access to a read-only one, with ERROR_ACCESS_DENIED.
TEST(WriteUpdateResult, WindowsRefusesAPlainCreateOverALeftoverHiddenSystemOrReadOnly) {
  if (test::running_under_wine()) {
    GTEST_SKIP() << "Wine creates over hidden, system and read-only files with CREATE_ALWAYS; "
                    "Windows refuses it with ERROR_ACCESS_DENIED";
  }
  for (const LeftoverCase& row : kLeftovers) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    const std::wstring temporary = folder / L"update-result.json.tmp";
    write_file(temporary, "leftover");
    ASSERT_TRUE(SetFileAttributesW(temporary.c_str(), row.attributes));
    const auto plain =
        platform::open_file(temporary, GENERIC_WRITE, platform::kShareAll, CREATE_ALWAYS);
    ASSERT_FALSE(plain.has_value()) << "Windows let a plain create over the leftover through";
    EXPECT_EQ(plain.error(), platform::IoError::os(ERROR_ACCESS_DENIED));

    const auto written = write_update_result(paths_in(folder), Installed{"1.2.3"});
    ASSERT_TRUE(written.has_value()) << written.error().text();
    EXPECT_EQ(read_file(folder / L"update-result.json"), test::success_result("1.2.3"));
  }
}

TEST(WriteUpdateResult, EscapesTheMessage) {
  TempFolder folder;
  const UpdateError error{StatusCode::install_failed, "C:\\K \"x\"\t\x1b"};
  ASSERT_TRUE(write_update_result(paths_in(folder), error).has_value());
  EXPECT_EQ(read_file(folder / L"update-result.json"),
            "{\n  \"ok\": false,\n  \"code\": \"install_failed\",\n  \"message\": "
            "\"C:\\\\K \\\"x\\\"\\t\\u001b\",\n  \"version\": null\n}");
}

TEST(WriteUpdateResult, DirectoryAtTheResultPathIsNotRecorded) {
  TempFolder folder;
  test::make_folder(folder / L"update-result.json");
  const auto written = write_update_result(paths_in(folder), Installed{"1.0.0"});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), platform::IoError::os(ERROR_ACCESS_DENIED));
  // The complete result is left in the temporary file.
  EXPECT_EQ(read_file(folder / L"update-result.json.tmp"), test::success_result("1.0.0"));
}

TEST(WriteUpdateResult, ResultHeldOpenWithoutDeleteSharingStaysInTheTemporaryFile) {
  TempFolder folder;
  write_file(folder / L"update-result.json", "earlier");
  auto held = platform::open_file(folder / L"update-result.json", GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_TRUE(held.has_value());
  EXPECT_FALSE(write_update_result(paths_in(folder), Installed{"1.0.0"}).has_value());
  EXPECT_EQ(read_file(folder / L"update-result.json.tmp"), test::success_result("1.0.0"));
  EXPECT_EQ(read_file(folder / L"update-result.json"), "earlier");
}

}  // namespace
}  // namespace korvex
