#include "run/update_result.hpp"

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "run/job.hpp"
#include "support/installation.hpp"

namespace korvex {
namespace {

using test::read_file;
using test::TempFolder;
using test::write_file;

JobPaths paths_in(const TempFolder& folder) {
  return {folder.path(), folder / L"update-result.json"};
}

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
