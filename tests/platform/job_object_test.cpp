// Ending a job's processes, seen from the files they hold.
#include "platform/job_object.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/command_line.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "support/test_app.hpp"

namespace korvex::platform {
namespace {

using namespace std::chrono_literals;
using test::TempFolder;

// Ending a job returns once every process in it has ended: the files they held can be
// deleted at once, as the restore after a failed self-test renames Korvex.exe at once.
TEST(JobObject, EndJobReturnsOnceEveryProcessInItHasEnded) {
  TempFolder folder;
  const std::wstring held = folder / L"held.txt";
  test::write_file(held, "held");
  const unique_job job(CreateJobObjectW(nullptr, nullptr));
  ASSERT_TRUE(job);

  // Two processes that hold the file without delete sharing until they are ended.
  std::vector<StartedProcess> holders;
  for (const wchar_t* ready : {L"ready-1", L"ready-2"}) {
    const std::wstring program = test::test_app(2);
    const std::wstring arguments[] = {L"--hold-open", held, folder / ready};
    auto started = start_process({.program = program,
                                  .command_line = build_command_line(program, arguments),
                                  .start_hidden = true,
                                  .job = job.get()});
    ASSERT_TRUE(started.has_value()) << started.error().text();
    ASSERT_TRUE(started->in_given_job());
    holders.push_back(std::move(*started));
  }
  for (const wchar_t* ready : {L"ready-1", L"ready-2"}) {
    for (int i = 0; i < 600 && !exists(folder / ready); ++i) pause_for(100ms);
    ASSERT_TRUE(exists(folder / ready)) << "a holder did not start";
  }
  // Both holders, and any console host that the system starts for them in the job (Wine
  // starts one per console program).
  const auto running = active_processes(job.get());
  ASSERT_TRUE(running.has_value()) << running.error().text();
  EXPECT_GE(*running, 2u);
  EXPECT_FALSE(wait_until_empty(job.get(), 100ms, 10ms)) << "they run until they are ended";

  const auto ended = end_job(job.get(), 7, 60s, 10ms);
  ASSERT_TRUE(ended.has_value()) << ended.error().text();
  EXPECT_TRUE(*ended);
  EXPECT_EQ(active_processes(job.get()), IoResult<DWORD>(0));
  const auto deleted = delete_file(held);
  EXPECT_TRUE(deleted.has_value()) << deleted.error().text();
  for (const StartedProcess& holder : holders) {
    DWORD exit_code = 0;
    ASSERT_TRUE(GetExitCodeProcess(holder.process.get(), &exit_code));
    EXPECT_EQ(exit_code, 7u);
  }

  // A job with nothing left in it is empty at once.
  const auto again = end_job(job.get(), 7, 60s, 10ms);
  ASSERT_TRUE(again.has_value()) << again.error().text();
  EXPECT_TRUE(*again);
}

// A process created suspended and held with this process ends when the hold's handle
// closes, as it does when this process is killed; let go first, it runs on outside it.
TEST(JobObject, AHeldProcessEndsWithTheHoldUnlessItIsLetGo) {
  for (const bool let_it_go : {false, true}) {
    SCOPED_TRACE(let_it_go ? "let_go" : "held");
    TempFolder folder;
    const std::wstring held = folder / L"held.txt";
    const std::wstring ready = folder / L"ready";
    test::write_file(held, "held");
    const std::wstring program = test::test_app(2);
    const std::wstring arguments[] = {L"--hold-open", held, ready};
    auto started = start_process({.program = program,
                                  .command_line = build_command_line(program, arguments),
                                  .start_hidden = true,
                                  .start_suspended = true});
    ASSERT_TRUE(started.has_value()) << started.error().text();
    auto hold = hold_with_this_process(started->process.get());
    ASSERT_TRUE(hold.has_value()) << hold.error().text();
    if (let_it_go) {
      const auto let = let_go(hold->get());
      ASSERT_TRUE(let.has_value()) << let.error().text();
    }
    hold->reset();

    if (!let_it_go) {
      // A suspended process does not end by itself: only the hold can have ended it.
      EXPECT_EQ(WaitForSingleObject(started->process.get(), 60000), WAIT_OBJECT_0);
      EXPECT_FALSE(exists(ready));
      continue;
    }
    ASSERT_TRUE(started->resume().has_value());
    for (int i = 0; i < 600 && !exists(ready); ++i) pause_for(100ms);
    EXPECT_TRUE(exists(ready)) << "it did not run once let go";
    DWORD exit_code = 0;
    ASSERT_TRUE(GetExitCodeProcess(started->process.get(), &exit_code));
    EXPECT_EQ(exit_code, STILL_ACTIVE);
    started->terminate(1);
  }
}

}  // namespace
}  // namespace korvex::platform
