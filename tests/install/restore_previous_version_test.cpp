// Putting the previous version back, in real folders.
#include "install/restore_previous_version.hpp"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>

#include "platform/error_text.hpp"
#include "support/outcome_text.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using test::file_exists;
using test::FileHolder;
using test::outcome_text;
using test::read_file;
using test::TempFolder;
using test::utf8;
using test::write_file;

constexpr RetryLimits kTestRetry{.window = 1s, .pause = 50ms};
constexpr const char* kHealthFailure = "Release health check timed out.";

std::string not_restored(const std::wstring& rollback, std::string_view why) {
  return "rollback_failed: The new version failed its health check; the previous version "
         "remains at " +
         utf8(rollback) + ". Restore failed: " + std::string(why);
}

TEST(RestorePreviousVersion, PutsTheRollbackCopyBackOrSaysWhereItRemains) {
  struct Case {
    const char* name;
    std::function<void(const std::wstring& rollback)> arrange;
    std::function<std::string(const std::wstring& rollback)> outcome;
    std::optional<std::string> target_after;
  };
  const Case cases[] = {
      {"restored", [](const std::wstring& rollback) { write_file(rollback, "MZ previous"); },
       [](const std::wstring&) {
         return std::string(
             "health_failed_rolled_back: The new version failed its health check; the previous "
             "version was restored: Release health check timed out.");
       },
       "MZ previous"},
      {"rollback_copy_removed", [](const std::wstring&) {},
       [](const std::wstring& rollback) {
         return not_restored(rollback, "rollback copy is missing");
       },
       "MZ failed new"},
      {"rollback_path_is_a_folder",
       [](const std::wstring& rollback) { test::make_folder(rollback); },
       [](const std::wstring& rollback) {
         return not_restored(rollback, "rollback copy is missing");
       },
       "MZ failed new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder install;
    const std::wstring target = install / L"Korvex.exe";
    const std::wstring rollback = install / L"Korvex.exe.rollback";
    write_file(target, "MZ failed new");
    c.arrange(rollback);
    EXPECT_EQ(outcome_text(restore_previous_version(kHealthFailure, rollback, target, kTestRetry)),
              c.outcome(rollback));
    EXPECT_EQ(read_file(target), c.target_after);
  }
}

TEST(RestorePreviousVersion, ARollbackPathThatIsNotUnicodeIsShownWithReplacementCharacters) {
  TempFolder install;
  const std::wstring target = install / L"Korvex.exe";
  write_file(target, "MZ failed new");
  const std::wstring rollback = install / L"Korvex\xD800.exe.rollback";
  EXPECT_EQ(outcome_text(restore_previous_version(kHealthFailure, rollback, target, kTestRetry)),
            "rollback_failed: The new version failed its health check; the previous version "
            "remains at " +
                utf8(install.path()) +
                "\\Korvex\xEF\xBF\xBD.exe.rollback. Restore "
                "failed: rollback copy is missing");
}

TEST(RestorePreviousVersion, AFailedVersionHeldOpenIsRetriedThenTheRollbackStays) {
  TempFolder install;
  const std::wstring target = install / L"Korvex.exe";
  const std::wstring rollback = install / L"Korvex.exe.rollback";
  write_file(target, "MZ failed new");
  write_file(rollback, "MZ previous");
  FileHolder holder(target);
  ASSERT_TRUE(holder.holding());
  EXPECT_EQ(outcome_text(restore_previous_version(kHealthFailure, rollback, target, kTestRetry)),
            not_restored(rollback, platform::system_error_text(ERROR_ACCESS_DENIED)));
  holder.release();
  EXPECT_EQ(read_file(target), "MZ failed new");
  EXPECT_EQ(read_file(rollback), "MZ previous");
}

}  // namespace
}  // namespace korvex
