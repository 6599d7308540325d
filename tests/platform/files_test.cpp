#include "platform/files.hpp"

#include <gtest/gtest.h>

#include "support/windows_test_support.hpp"

namespace korvex::platform {
namespace {

using test::file_exists;
using test::read_file;
using test::TempFolder;
using test::write_file;

TEST(FileDeletion, RemovesAFileAndReportsAMissingOne) {
  TempFolder folder;
  const std::wstring path = folder / L"a.txt";
  write_file(path, "x");
  ASSERT_TRUE(delete_file(path).has_value());
  EXPECT_FALSE(file_exists(path));
  const auto again = delete_file(path);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), IoError::os(ERROR_FILE_NOT_FOUND));
}

TEST(FileDeletion, NeverRemovesADirectory) {
  TempFolder folder;
  const std::wstring path = folder / L"update-result.json";
  test::make_folder(path);
  EXPECT_FALSE(delete_file(path).has_value());
  EXPECT_TRUE(file_exists(path));
}

// A read-only file refused by DeleteFileW goes through POSIX deletion; where the system
// refuses that information class as unsupported, DeleteFileW's own error stands.
TEST(FileDeletion, ReadOnlyFileIsDeletedOrKeepsTheFirstError) {
  TempFolder folder;
  const std::wstring path = folder / L"read-only.json";
  write_file(path, "x");
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  const auto deleted = delete_file(path);
  if (deleted) {
    EXPECT_FALSE(file_exists(path));
    return;
  }
  EXPECT_EQ(deleted.error(), IoError::os(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(file_exists(path));
  if (test::running_under_wine()) {
    GTEST_SKIP() << "Wine refuses FileDispositionInfoEx, so a read-only file cannot be deleted; "
                    "checked that DeleteFileW's error stands";
  }
  ADD_FAILURE() << "a read-only file must be deleted where POSIX deletion is offered";
}

TEST(RenameReplace, ReplacesAnExistingFile) {
  TempFolder folder;
  write_file(folder / L"new", "new");
  write_file(folder / L"old", "old");
  ASSERT_TRUE(rename_replace(folder / L"new", folder / L"old").has_value());
  EXPECT_EQ(read_file(folder / L"old"), "new");
  EXPECT_FALSE(file_exists(folder / L"new"));
}

TEST(RenameReplace, TargetHeldOpenWithoutDeleteSharingKeepsAccessDenied) {
  TempFolder folder;
  write_file(folder / L"new", "new");
  write_file(folder / L"old", "old");
  auto held = open_file(folder / L"old", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_TRUE(held.has_value());
  const auto renamed = rename_replace(folder / L"new", folder / L"old");
  ASSERT_FALSE(renamed.has_value());
  // A locked target must keep a retryable error, whatever the fallback meets.
  const DWORD code = renamed.error().code;
  EXPECT_TRUE(code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) << code;
  EXPECT_EQ(read_file(folder / L"old"), "old");
  EXPECT_EQ(read_file(folder / L"new"), "new");
}

TEST(RenameNew, MovesOnlyToAFreeName) {
  TempFolder folder;
  write_file(folder / L"new", "new");
  write_file(folder / L"taken", "taken");
  const auto refused = rename_new(folder / L"new", folder / L"taken");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), IoError::os(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(read_file(folder / L"taken"), "taken");
  EXPECT_EQ(read_file(folder / L"new"), "new");

  ASSERT_TRUE(rename_new(folder / L"new", folder / L"free").has_value());
  EXPECT_EQ(read_file(folder / L"free"), "new");
  EXPECT_FALSE(file_exists(folder / L"new"));
}

TEST(PathServices, EmbeddedNulIsAnInvalidName) {
  TempFolder folder;
  write_file(folder / L"a", "x");
  const std::wstring cut = folder / std::wstring(L"a\0b", 3);
  EXPECT_EQ(open_file(cut, GENERIC_READ, kShareAll, OPEN_EXISTING).error(),
            IoError::os(ERROR_INVALID_NAME));
  EXPECT_EQ(delete_file(cut).error(), IoError::os(ERROR_INVALID_NAME));
  EXPECT_EQ(rename_replace(cut, folder / L"b").error(), IoError::os(ERROR_INVALID_NAME));
  EXPECT_EQ(rename_new(cut, folder / L"b").error(), IoError::os(ERROR_INVALID_NAME));
  EXPECT_EQ(canonicalize(cut).error(), IoError::os(ERROR_INVALID_NAME));
  EXPECT_TRUE(file_exists(folder / L"a"));
}

TEST(Canonicalize, KeepsTheVerbatimPrefixAndResolvesDots) {
  TempFolder folder;
  test::make_folder(folder / L"sub");
  write_file(folder / L"sub\\file.txt", "x");
  const auto direct = canonicalize(folder / L"sub\\file.txt");
  const auto dotted = canonicalize(folder / L"sub\\.\\..\\sub\\file.txt");
  ASSERT_TRUE(direct.has_value());
  ASSERT_TRUE(dotted.has_value());
  EXPECT_EQ(direct->rfind(L"\\\\?\\", 0), 0u);
  EXPECT_EQ(*direct, *dotted);
  EXPECT_EQ(canonicalize(folder / L"missing").error(), IoError::os(ERROR_FILE_NOT_FOUND));
}

TEST(ReadExact, EndOfFileIsAShortRead) {
  TempFolder folder;
  write_file(folder / L"one", "M");
  auto file = open_file(folder / L"one", GENERIC_READ, kShareAll, OPEN_EXISTING);
  ASSERT_TRUE(file.has_value());
  std::uint8_t two[2];
  EXPECT_EQ(read_exact(file->get(), two).error(), IoError::short_read());
}

}  // namespace
}  // namespace korvex::platform
