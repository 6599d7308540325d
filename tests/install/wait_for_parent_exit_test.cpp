// The wait for the application's process, on processes that the tests start themselves.
#include "install/wait_for_parent_exit.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

#include "support/installation.hpp"
#include "support/outcome_text.hpp"
#include "support/release_signing.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::outcome_text;
using test::ScopedVariable;
using test::TempFolder;
using test::test_app;

// A test app that has written its report and then waits until it is terminated.
std::unique_ptr<ChildProcess> start_hanging_app(const TempFolder& folder) {
  const ScopedVariable mode(L"KORVEX_TEST_SELF_TEST", L"hang");
  auto app = std::make_unique<ChildProcess>(
      test_app(1), std::vector<std::wstring>{L"--self-test", folder / L"report.json"});
  EXPECT_TRUE(test::wait_for_file(folder / L"report.json")) << "the app did not start";
  return app;
}

TEST(WaitForParentExit, AProcessThatHasEndedOrEndsDuringTheWaitIsSuccess) {
  enum class Parent { none_with_that_id, ended_before_the_wait, ends_during_the_wait };
  struct Case {
    const char* name;
    Parent parent;
  };
  const Case cases[] = {
      {"no_process_has_that_id", Parent::none_with_that_id},
      // The test still holds the ended process's handle, so its id names it.
      {"ended_before_the_wait", Parent::ended_before_the_wait},
      {"ends_while_the_updater_waits", Parent::ends_during_the_wait},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    std::unique_ptr<ChildProcess> child;
    std::uint32_t id = static_cast<std::uint32_t>(std::strtoul(test::kGoneParentPid, nullptr, 10));
    if (c.parent == Parent::ended_before_the_wait) {
      child = std::make_unique<ChildProcess>(test_app(1), std::vector<std::wstring>{L"--unknown"});
      ASSERT_EQ(WaitForSingleObject(child->handle(), 60000), WAIT_OBJECT_0);
    } else if (c.parent == Parent::ends_during_the_wait) {
      child = start_hanging_app(folder);
    }
    if (child) id = child->id();

    std::jthread ender;
    if (c.parent == Parent::ends_during_the_wait) {
      // Ended once the wait has most likely begun; ending first would pass as well.
      ender = std::jthread([&child] {
        std::this_thread::sleep_for(500ms);
        child->terminate();
      });
    }
    // The limit only keeps a broken wait from hanging the test.
    EXPECT_EQ(outcome_text(wait_for_parent_exit(id, 120s)), "ok");
    if (ender.joinable()) ender.join();
    if (child) {
      EXPECT_FALSE(child->running());
    }
  }
}

TEST(WaitForParentExit, AProcessThatOutlivesTheTimeoutIsLeftRunning) {
  TempFolder folder;
  const auto app = start_hanging_app(folder);
  EXPECT_EQ(outcome_text(wait_for_parent_exit(app->id(), 300ms)),
            "parent_still_running: Korvex did not finish closing before the update timeout.");
  EXPECT_TRUE(app->running()) << "the wait must not terminate the process";
}

// csrss.exe runs as a protected process of SYSTEM, which a user's process may not open even
// for SYNCHRONIZE. The refusal is no proof that the application has gone: the wait fails
// with the error number, and the updater changes nothing.
class ParentThatMayNotBeOpened : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::running_under_wine()) {
      GTEST_SKIP() << "Wine has no csrss.exe and lets every process open every other";
    }
    const auto csrss = test::process_id_of_image(L"csrss.exe");
    ASSERT_TRUE(csrss.has_value()) << "no csrss.exe in the process list";
    id_ = *csrss;
    platform::unique_process opened(OpenProcess(SYNCHRONIZE, FALSE, id_));
    const DWORD error = GetLastError();
    ASSERT_FALSE(opened) << "this account may open csrss.exe, so it cannot show the refusal";
    ASSERT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }

  DWORD id_ = 0;
};

TEST_F(ParentThatMayNotBeOpened, TheWaitFailsWithError5) {
  EXPECT_EQ(outcome_text(wait_for_parent_exit(id_, 1s)),
            "parent_wait_failed: Cannot verify parent process exit: Windows error 5");
}

TEST_F(ParentThatMayNotBeOpened, TheUpdaterRecordsTheRefusalAndChangesNothing) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  test::Installation installation;
  TempFolder temporary;
  test::ProcessOptions options;
  test::use_temporary_folder(options, temporary.path());
  auto job = installation.lay_out_release(1, 2);
  job.set("parent_pid", std::to_string(id_));

  const auto run = installation.run_job(job, options);
  const std::string message = "Cannot verify parent process exit: Windows error 5";
  EXPECT_EQ(run.standard_error, "parent_wait_failed: " + message + "\n");
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(installation.result(), test::failure_result("parent_wait_failed", message));
  EXPECT_EQ(test::read_file(installation.target), test::read_file(test_app(1)));
  auto installed = test::list_folder(installation.install_folder);
  std::sort(installed.begin(), installed.end());
  EXPECT_EQ(installed, (std::vector<std::wstring>{L"Korvex-Updater.exe", L"Korvex.exe"}));
}

}  // namespace
}  // namespace korvex
