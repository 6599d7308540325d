// The rollback copy, the replacement with its retries, and what follows a failed health
// check, in real folders with the test app as the old and the new Korvex.exe.
#include "install/install_staged_copy.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/io_error.hpp"
#include "support/outcome_text.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using test::file_exists;
using test::FileHolder;
using test::list_folder;
using test::manifest_for;
using test::os_text;
using test::outcome_text;
using test::read_file;
using test::ScopedVariable;
using test::TempFolder;
using test::test_app;
using test::write_file;

// Retries short enough for a test; the health check's limit only keeps a broken self-test
// from hanging it.
constexpr InstallLimits kTestLimits{
    .rename = {.window = 1s, .pause = 50ms},
    .health_timeout = 120s,
    .health_poll = 20ms,
};

// An installation folder with test app 1 installed, test app 2 staged beside it, and a
// private temporary folder for the health report.
struct Installation {
  TempFolder install;
  TempFolder temporary;
  test::ScopedTemporaryFolder uses_temporary{temporary.path()};
  std::wstring target = install / L"Korvex.exe";
  std::wstring staging = install / L"Korvex.exe.new-1-100";
  std::wstring rollback = install / L"Korvex.exe.rollback";
  std::optional<std::string> old_bytes;
  std::optional<std::string> new_bytes;
  Manifest manifest;

  Installation() {
    test::copy_file(test_app(1), target);
    test::copy_file(test_app(2), staging);
    old_bytes = read_file(target);
    new_bytes = read_file(staging);
    manifest = manifest_for(staging);
  }

  [[nodiscard]] Status install_staged(const InstallLimits& limits = kTestLimits) const {
    return install_staged_copy(target, staging, rollback, manifest, limits);
  }
};

TEST(InstallStagedCopy, ReplacesTheTargetAndKeepsThePreviousVersionAsRollback) {
  struct Case {
    const char* name;
    std::optional<std::string> earlier_rollback;
  };
  const Case cases[] = {
      {"first_update", std::nullopt},
      {"rollback_of_an_earlier_update_present", "MZ rollback of an earlier update"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation installation;
    if (c.earlier_rollback) write_file(installation.rollback, *c.earlier_rollback);

    EXPECT_EQ(outcome_text(installation.install_staged()), "ok");
    EXPECT_EQ(read_file(installation.target), installation.new_bytes);
    EXPECT_EQ(read_file(installation.rollback), installation.old_bytes);
    EXPECT_FALSE(file_exists(installation.staging));
    EXPECT_EQ(list_folder(installation.install.path()).size(), 2u);
    EXPECT_TRUE(list_folder(installation.temporary.path()).empty()) << "health report left";
  }
}

TEST(InstallStagedCopy, AnEarlierRollbackThatCannotBeRemovedBlocksTheUpdate) {
  Installation installation;
  test::make_folder(installation.rollback);
  EXPECT_EQ(
      outcome_text(installation.install_staged()),
      "backup_blocked: Cannot remove previous rollback copy: " + os_text(ERROR_ACCESS_DENIED));
  EXPECT_EQ(read_file(installation.staging), installation.new_bytes);
  EXPECT_EQ(read_file(installation.target), installation.old_bytes);
  EXPECT_TRUE(file_exists(installation.rollback));
}

TEST(InstallStagedCopy, FailuresBeforeTheTargetIsReplacedDeleteTheStagingCopy) {
  struct Case {
    const char* name;
    std::function<void(Installation&)> arrange;
    std::function<std::string(const Installation&)> outcome;
    bool rollback_made;
  };
  const Case cases[] = {
      {"no_rollback_copy_can_be_made",
       [](Installation& i) { i.rollback = i.install / L"missing\\Korvex.exe.rollback"; },
       [](const Installation&) {
         return "install_failed: Could not replace Korvex.exe: Cannot create rollback copy (" +
                os_text(ERROR_PATH_NOT_FOUND) + "; " + os_text(ERROR_PATH_NOT_FOUND) + ")";
       },
       false},
      {"staging_copy_gone_before_the_rename",
       [](Installation& i) { DeleteFileW(i.staging.c_str()); },
       [](const Installation&) {
         return "install_failed: Could not replace Korvex.exe: " + os_text(ERROR_FILE_NOT_FOUND);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation installation;
    c.arrange(installation);
    EXPECT_EQ(outcome_text(installation.install_staged()), c.outcome(installation));
    EXPECT_FALSE(file_exists(installation.staging));
    EXPECT_EQ(read_file(installation.target), installation.old_bytes);
    if (c.rollback_made) {
      EXPECT_EQ(read_file(installation.rollback), installation.old_bytes);
    } else {
      EXPECT_FALSE(file_exists(installation.rollback));
    }
  }
}

// Windows refuses to rename over a file that another process holds open; the rename is
// tried again for the length of the window.
TEST(InstallStagedCopy, ATargetHeldOpenIsRetriedUntilTheWindowCloses) {
  Installation installation;
  FileHolder holder(installation.target);
  ASSERT_TRUE(holder.holding());
  EXPECT_EQ(outcome_text(installation.install_staged()),
            "install_failed: Could not replace Korvex.exe: " + os_text(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(file_exists(installation.staging));
  EXPECT_EQ(read_file(installation.rollback), installation.old_bytes);
  holder.release();
  EXPECT_EQ(read_file(installation.target), installation.old_bytes);
}

TEST(InstallStagedCopy, ATargetReleasedWithinTheWindowIsReplaced) {
  Installation installation;
  FileHolder holder(installation.target);
  ASSERT_TRUE(holder.holding());
  // Released while the rename is being retried; the window only bounds a broken retry.
  std::jthread releaser([&holder] {
    std::this_thread::sleep_for(700ms);
    holder.release();
  });
  const InstallLimits limits{.rename = {.window = 120s, .pause = 50ms},
                             .health_timeout = kTestLimits.health_timeout,
                             .health_poll = kTestLimits.health_poll};
  EXPECT_EQ(outcome_text(installation.install_staged(limits)), "ok");
  releaser.join();
  EXPECT_EQ(read_file(installation.target), installation.new_bytes);
  EXPECT_EQ(read_file(installation.rollback), installation.old_bytes);
}

// With a window and pause of an hour, only an error that is not retried lets the call
// return while the test waits.
TEST(InstallStagedCopy, ARenameErrorOtherThanALockIsNotRetried) {
  auto installation = std::make_shared<Installation>();
  DeleteFileW(installation->staging.c_str());
  const InstallLimits limits{.rename = {.window = 1h, .pause = 1h},
                             .health_timeout = kTestLimits.health_timeout,
                             .health_poll = kTestLimits.health_poll};
  auto done = std::make_shared<std::promise<std::string>>();
  auto outcome = done->get_future();
  std::thread([installation, done, limits] {
    done->set_value(outcome_text(installation->install_staged(limits)));
  }).detach();
  ASSERT_EQ(outcome.wait_for(60s), std::future_status::ready) << "a missing source was retried";
  EXPECT_EQ(outcome.get(),
            "install_failed: Could not replace Korvex.exe: " + os_text(ERROR_FILE_NOT_FOUND));
}

TEST(InstallStagedCopy, AFailedHealthCheckRestoresThePreviousVersion) {
  Installation installation;
  const ScopedVariable mode(L"KORVEX_TEST_SELF_TEST", L"exit1");
  EXPECT_EQ(outcome_text(installation.install_staged()),
            "health_failed_rolled_back: The new version failed its health check; the previous "
            "version was restored: The new executable did not pass its offline release health "
            "check.");
  EXPECT_EQ(read_file(installation.target), installation.old_bytes);
  EXPECT_FALSE(file_exists(installation.rollback));
  EXPECT_FALSE(file_exists(installation.staging));
  EXPECT_TRUE(list_folder(installation.temporary.path()).empty()) << "health report left";
}

const std::string kRestored =
    "health_failed_rolled_back: The new version failed its health check; the previous "
    "version was restored: ";

// A self-test that starts a child, which keeps running the new version and holds
// Korvex.exe open: the child ends with the check however the self-test ended, so the
// previous version can be put back and no process of the new version is left behind.
// Without a rename window the processes of a failed self-test's job must have ended
// before the restore renames Korvex.exe, which its child held: the restore succeeds at
// its first try, with no window for retries in which a child that is still ending could
// let go. (Wine ends a job's processes before TerminateJobObject returns, so there only
// Windows can show a fault in those rows.)
TEST(InstallStagedCopy, NoProcessStartedByTheSelfTestOutlivesTheHealthCheck) {
  struct Row {
    const char* name;
    const wchar_t* mode;  // KORVEX_TEST_SELF_TEST
    std::string outcome;
    // Long enough for a terminated child to end under a slow Wine, not for one that keeps
    // running; or none, so that only a job that has ended lets the restore succeed.
    std::chrono::milliseconds rename_window;
  };
  const Row rows[] = {
      {"self_test_hangs", L"child_hang", kRestored + "Release health check timed out.", 10s},
      {"self_test_fails", L"child_exit1",
       kRestored + "The new executable did not pass its offline release health check.", 10s},
      {"self_test_hangs_restored_at_the_first_try", L"child_hang",
       kRestored + "Release health check timed out.", 0s},
      {"self_test_fails_restored_at_the_first_try", L"child_exit1",
       kRestored + "The new executable did not pass its offline release health check.", 0s},
      {"self_test_passes", L"child_pass", "ok", 10s},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Long enough for the self-test to have started its child under a slow Wine.
    const InstallLimits limits{.rename = {.window = row.rename_window, .pause = 50ms},
                               .health_timeout = 10s,
                               .health_poll = kTestLimits.health_poll};
    TempFolder records;  // outside the health check's temporary folder
    Installation installation;
    const std::wstring record = records / L"start.json";
    const ScopedVariable mode(L"KORVEX_TEST_SELF_TEST", row.mode);
    const ScopedVariable start_record(L"KORVEX_TEST_START_RECORD", record);

    EXPECT_EQ(outcome_text(installation.install_staged(limits)), row.outcome);
    // The child writes its start record after the self-test's.
    const auto arguments = test::strings_member(test::read_json_file(record), "arguments");
    ASSERT_FALSE(arguments.empty()) << "the self-test started no child";
    ASSERT_EQ(arguments.front(), "--hold-open") << "the self-test started no child";
    EXPECT_TRUE(test::process_ends(test::recorded_process_id(record), installation.target, 10s))
        << "the self-test's child still runs";
    const bool passed = row.outcome == "ok";
    EXPECT_TRUE(read_file(installation.target) ==
                (passed ? installation.new_bytes : installation.old_bytes))
        << "Korvex.exe is not the " << (passed ? "new" : "previous") << " version";
    EXPECT_EQ(file_exists(installation.rollback), passed);
    for (const std::wstring& name : list_folder(installation.temporary.path())) {
      ADD_FAILURE() << "left in the temporary folder: " << test::utf8(name);
    }
  }
}

// The copy made where the volume has no hard links, called directly since every volume
// here offers them.
TEST(CopyRollback, CopiesChecksAndFlushesOrNamesBothErrors) {
  struct Case {
    const char* name;
    std::uint64_t size;
    bool rollback_folder_exists;
    std::function<std::string()> outcome;
  };
  const Case cases[] = {
      {"the_app_as_built", 0, true, [] { return std::string("ok"); }},
      {"several_megabytes", 3 * 1024 * 1024 + 5, true, [] { return std::string("ok"); }},
      {"rollback_folder_missing", 0, false,
       [] {
         return "Could not replace Korvex.exe: Cannot create rollback copy (" +
                os_text(ERROR_NOT_SAME_DEVICE) + "; " + os_text(ERROR_PATH_NOT_FOUND) + ")";
       }},
  };
  bool progress_never_reported = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::wstring target = folder / L"Korvex.exe";
    if (c.size == 0) {
      test::copy_file(test_app(1), target);
    } else {
      test::write_padded_copy(test_app(1), target, c.size);
    }
    const std::wstring rollback = c.rollback_folder_exists
                                      ? folder / L"Korvex.exe.rollback"
                                      : folder / L"missing\\Korvex.exe.rollback";
    const auto copied =
        copy_rollback(target, rollback, platform::IoError::os(ERROR_NOT_SAME_DEVICE));
    if (!copied) {
      EXPECT_EQ(copied.error().code, StatusCode::install_failed);
    }
    const std::string outcome = copied ? std::string("ok") : copied.error().message;
    if (outcome == "Could not replace Korvex.exe: Rollback copy is incomplete." &&
        test::running_under_wine()) {
      progress_never_reported = true;
      continue;
    }
    EXPECT_EQ(outcome, c.outcome());
    if (copied) {
      EXPECT_EQ(read_file(rollback), read_file(target));
    }
  }
  if (progress_never_reported) {
    GTEST_SKIP() << "Wine's CopyFileExW never calls the progress routine, so the copied size "
                    "stays 0 and every completed copy counts as incomplete";
  }
}

}  // namespace
}  // namespace korvex
