// The call thread: work runs there, one piece at a time, and the caller can stop waiting
// for a piece that blocks without the piece being cut short.
#include "net/call_thread.hpp"

#include <windows.h>

#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace korvex::net {
namespace {

struct Event {
  Event() : handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Event() { CloseHandle(handle); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  HANDLE handle;
};

TEST(CallThread, RunsEachPieceOnAnotherThreadInTurn) {
  CallThread calls;
  const DWORD caller = GetCurrentThreadId();
  auto ran_on = std::make_shared<std::atomic<DWORD>>(0);
  auto count = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 3; ++i) {
    calls.start([ran_on, count] {
      *ran_on = GetCurrentThreadId();
      ++*count;
    });
    ASSERT_TRUE(calls.wait({}));
    EXPECT_EQ(*count, i + 1);
  }
  EXPECT_NE(*ran_on, 0u);
  EXPECT_NE(*ran_on, caller);
}

TEST(CallThread, AStopEndsTheWaitWhileThePieceGoesOnAndNothingRunsAfterIt) {
  auto release = std::make_shared<Event>();
  auto finished = std::make_shared<Event>();
  auto later = std::make_shared<std::atomic<bool>>(false);
  auto asked = std::make_shared<std::atomic<int>>(0);
  {
    CallThread calls;
    calls.start([release, finished] {
      // Far longer than the test's wait, should the stop not work.
      WaitForSingleObject(release->handle, 60000);
      SetEvent(finished->handle);
    });
    EXPECT_FALSE(calls.wait([asked] { return ++*asked >= 2; }));
    EXPECT_EQ(*asked, 2);
    // The piece still runs; a thread that was given up on takes no more.
    EXPECT_EQ(WaitForSingleObject(finished->handle, 0), WAIT_TIMEOUT);
    calls.start([later] { *later = true; });
  }
  // The owner is gone; the piece ends when what it waits for comes.
  SetEvent(release->handle);
  EXPECT_EQ(WaitForSingleObject(finished->handle, 30000), WAIT_OBJECT_0);
  EXPECT_FALSE(*later);
}

}  // namespace
}  // namespace korvex::net
