// Staging the downloaded executable beside the installed one, in real folders.
#include "install/stage_beside_target.hpp"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "support/outcome_text.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using test::file_exists;
using test::list_folder;
using test::manifest_for;
using test::os_text;
using test::outcome_text;
using test::read_file;
using test::TempFolder;
using test::test_app;
using test::write_file;
using test::write_padded_copy;

// "Korvex.exe.new-{our process id}-{nanoseconds}": the time in units of 100 ns.
bool is_staging_name(const std::wstring& name) {
  const std::wstring start = L"Korvex.exe.new-" + std::to_wstring(GetCurrentProcessId()) + L"-";
  if (!name.starts_with(start)) return false;
  const std::wstring stamp = name.substr(start.size());
  return stamp.size() > 2 && stamp.ends_with(L"00") && stamp.front() != L'0' &&
         std::all_of(stamp.begin(), stamp.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

struct Folders {
  TempFolder install;
  TempFolder jobs;
  std::wstring target = install / L"Korvex.exe";
  std::wstring downloaded = jobs / L"Korvex-download.exe";

  Folders() { write_file(target, "MZ installed version"); }
};

TEST(StageBesideTarget, CopiesTheWholeFileUnderAUniqueNameBesideTheTarget) {
  struct Case {
    const char* name;
    // The size of the download from the size of the app as built.
    std::function<std::uint64_t(std::uint64_t)> size;
  };
  const Case cases[] = {
      {"the_app_as_built", [](std::uint64_t app) { return app; }},
      {"whole_copy_blocks", [](std::uint64_t app) { return (app / 8192 + 1) * 8192; }},
      {"one_byte_past_whole_blocks", [](std::uint64_t app) { return (app / 8192 + 1) * 8192 + 1; }},
      {"megabytes_more", [](std::uint64_t app) { return app + 5 * 1024 * 1024 + 3; }},
  };
  const auto app_size = platform::metadata(test_app(2));
  ASSERT_TRUE(app_size.has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folders folders;
    write_padded_copy(test_app(2), folders.downloaded, c.size(app_size->size));
    const auto downloaded_bytes = read_file(folders.downloaded);
    const Manifest manifest = manifest_for(folders.downloaded);

    const auto staged = stage_beside_target(folders.downloaded, folders.target, manifest);
    ASSERT_EQ(outcome_text(staged), "ok");
    EXPECT_EQ(platform::parent_folder(*staged), folders.install.path());
    const auto name = platform::file_name(*staged);
    ASSERT_TRUE(name.has_value());
    EXPECT_TRUE(is_staging_name(*name)) << test::utf8(*name);
    EXPECT_EQ(read_file(*staged), downloaded_bytes);
    EXPECT_EQ(read_file(folders.downloaded), downloaded_bytes);
    EXPECT_EQ(read_file(folders.target), "MZ installed version");
    EXPECT_EQ(list_folder(folders.install.path()).size(), 2u);
  }
}

TEST(StageBesideTarget, TwoStagingsNeverShareAName) {
  Folders folders;
  test::copy_file(test_app(2), folders.downloaded);
  const Manifest manifest = manifest_for(folders.downloaded);
  const auto first = stage_beside_target(folders.downloaded, folders.target, manifest);
  const auto second = stage_beside_target(folders.downloaded, folders.target, manifest);
  ASSERT_EQ(outcome_text(first), "ok");
  ASSERT_EQ(outcome_text(second), "ok");
  EXPECT_NE(*first, *second);
}

// Every failure leaves the installation folder as it was: no staging copy, the target
// and any file that stood at the staging name unchanged.
TEST(StageCopy, FailuresLeaveNoStagingCopy) {
  struct Case {
    const char* name;
    std::function<void(const Folders&, std::wstring& staging, Manifest&)> arrange;
    std::function<std::string()> outcome;
  };
  const Case cases[] = {
      {"downloaded_executable_missing",
       [](const Folders& f, std::wstring&, Manifest&) { DeleteFileW(f.downloaded.c_str()); },
       [] { return "install_failed: " + os_text(ERROR_FILE_NOT_FOUND); }},
      {"staging_name_exists",
       [](const Folders&, std::wstring& staging, Manifest&) {
         write_file(staging, "someone else's");
       },
       [] {
         return "install_failed: Cannot stage the update next to Korvex.exe: " +
                os_text(ERROR_FILE_EXISTS);
       }},
      {"staging_folder_missing",
       [](const Folders& f, std::wstring& staging, Manifest&) {
         staging = f.install / L"missing\\Korvex.exe.new-1-100";
       },
       [] {
         return "install_failed: Cannot stage the update next to Korvex.exe: " +
                os_text(ERROR_PATH_NOT_FOUND);
       }},
      {"copy_of_another_size",
       [](const Folders&, std::wstring&, Manifest& manifest) { manifest.size += 1; },
       [] {
         return std::string(
             "artifact_mismatch: Downloaded executable size does not match the signed release.");
       }},
      {"copy_with_another_digest",
       [](const Folders&, std::wstring&, Manifest& manifest) {
         manifest = test::with_another_digest(manifest);
       },
       [] {
         return std::string(
             "artifact_mismatch: Downloaded executable SHA-256 does not match the signed release.");
       }},
      {"copy_not_an_executable",
       [](const Folders& f, std::wstring&, Manifest& manifest) {
         write_file(f.downloaded, "ZM downloaded");
         manifest = manifest_for(f.downloaded);
       },
       [] {
         return std::string("artifact_mismatch: Downloaded file is not a Windows executable.");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folders folders;
    test::copy_file(test_app(2), folders.downloaded);
    Manifest manifest = manifest_for(folders.downloaded);
    std::wstring staging = folders.install / L"Korvex.exe.new-1-100";
    c.arrange(folders, staging, manifest);
    const auto before = list_folder(folders.install.path());
    const auto staging_before = read_file(staging);
    const auto downloaded_before = read_file(folders.downloaded);

    EXPECT_EQ(outcome_text(stage_copy(folders.downloaded, staging, manifest)), c.outcome());
    EXPECT_EQ(list_folder(folders.install.path()), before);
    EXPECT_EQ(read_file(staging), staging_before);
    EXPECT_EQ(read_file(folders.target), "MZ installed version");
    EXPECT_EQ(read_file(folders.downloaded), downloaded_before);
  }
}

}  // namespace
}  // namespace korvex
