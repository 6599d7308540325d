// The owning handle template: what it closes and when, the last error around a close,
// and the handle kinds that must not be mixed up.
#include "platform/unique_handle.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/process.hpp"
#include "support/windows_test_support.hpp"

namespace korvex::platform {
namespace {

// A process handle and a thread handle cannot take each other's place, and neither can
// a handle of a kind whose failure value differs.
static_assert(!std::is_constructible_v<unique_process, unique_thread>);
static_assert(!std::is_constructible_v<unique_thread, unique_process>);
static_assert(!std::is_assignable_v<unique_process&, unique_thread>);
static_assert(!std::is_assignable_v<unique_thread&, unique_process>);
static_assert(
    !std::is_assignable_v<decltype(StartedProcess::process)&, decltype(StartedProcess::thread)>);
static_assert(!std::is_assignable_v<unique_file&, unique_handle>);
static_assert(!std::is_copy_constructible_v<unique_handle>);
static_assert(!std::is_copy_assignable_v<unique_handle>);

// Values 1, 2, 3... stand for handles; closing one records it and overwrites the last
// error, as a close that fails would.
struct CountingTraits {
  using pointer = int;
  static int invalid() noexcept { return 0; }
  static void close(int value) noexcept {
    closed.push_back(value);
    SetLastError(ERROR_INVALID_HANDLE);
  }
  static inline std::vector<int> closed;
};
using Counted = UniqueHandle<CountingTraits>;

// The last error that a failing call left, which no close may change.
constexpr DWORD kCallersError = ERROR_SHARING_VIOLATION;

TEST(UniqueHandle, ClosesEachValueOnceAndKeepsTheLastError) {
  struct Row {
    const char* name;
    // Acts on `first`, holding 1, and `second`, holding 2; a handle it returns lives on
    // with them.
    std::function<Counted(Counted& first, Counted& second)> act;
    std::vector<int> closed_by_the_act;
    int first_after;
    int second_after;
    std::vector<int> closed_at_the_end;  // as the three handles go, the returned one first
  };
  const Row rows[] = {
      {"reset_closes_the_value",
       [](Counted& first, Counted&) {
         first.reset();
         return Counted();
       },
       {1},
       0,
       2,
       {2}},
      {"reset_to_another_value_closes_the_old_one",
       [](Counted& first, Counted&) {
         first.reset(3);
         return Counted();
       },
       {1},
       3,
       2,
       {2, 3}},
      {"reset_to_the_value_held_keeps_it_open",
       [](Counted& first, Counted&) {
         first.reset(1);
         return Counted();
       },
       {},
       1,
       2,
       {2, 1}},
      {"put_closes_the_value_and_takes_what_the_call_writes",
       [](Counted& first, Counted&) {
         int* out = first.put();
         EXPECT_EQ(*out, 0);
         *out = 4;
         return Counted();
       },
       {1},
       4,
       2,
       {2, 4}},
      {"move_construction_transfers_ownership",
       [](Counted& first, Counted&) { return Counted(std::move(first)); },
       {},
       0,
       2,
       {1, 2}},
      {"move_assignment_closes_the_target_and_takes_the_value",
       [](Counted& first, Counted& second) {
         second = std::move(first);
         return Counted();
       },
       {2},
       0,
       1,
       {1}},
      {"move_assignment_to_itself_keeps_the_value",
       [](Counted& first, Counted&) {
         Counted& same = first;
         first = std::move(same);
         return Counted();
       },
       {},
       1,
       2,
       {2, 1}},
      {"release_gives_the_value_up",
       [](Counted& first, Counted&) {
         EXPECT_EQ(first.release(), 1);
         return Counted();
       },
       {},
       0,
       2,
       {2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CountingTraits::closed.clear();
    {
      Counted first(1);
      Counted second(2);
      SetLastError(kCallersError);
      Counted returned = row.act(first, second);
      EXPECT_EQ(GetLastError(), kCallersError);
      EXPECT_EQ(CountingTraits::closed, row.closed_by_the_act);
      EXPECT_EQ(first.get(), row.first_after);
      EXPECT_EQ(second.get(), row.second_after);
      EXPECT_EQ(static_cast<bool>(first), row.first_after != 0);
      CountingTraits::closed.clear();
      SetLastError(kCallersError);
    }
    EXPECT_EQ(GetLastError(), kCallersError) << "changed by the destructors";
    EXPECT_EQ(CountingTraits::closed, row.closed_at_the_end);
  }
}

// A closed kernel handle is one that GetHandleInformation no longer knows.
bool is_open(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != 0;
}

TEST(UniqueHandle, ClosesRealHandlesOnTheirOwnPaths) {
  test::TempFolder folder;
  test::write_file(folder / L"file.txt", "x");
  struct Row {
    const char* name;
    std::function<HANDLE(unique_handle&, unique_file&)> act;  // gives the handle to check
    bool open_after;
  };
  const Row rows[] = {
      {"an_event_left_by_reset",
       [](unique_handle& event, unique_file&) {
         const HANDLE raw = event.get();
         event.reset();
         return raw;
       },
       false},
      {"a_file_moved_into_another_owner",
       [](unique_handle&, unique_file& file) {
         const HANDLE raw = file.get();
         unique_file other = std::move(file);
         EXPECT_TRUE(is_open(raw)) << "closed by the move";
         return raw;  // `other` has gone
       },
       false},
      {"an_event_released", [](unique_handle& event, unique_file&) { return event.release(); },
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HANDLE checked = nullptr;
    {
      unique_handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
      unique_file file(CreateFileW((folder / L"file.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(event && file);
      checked = row.act(event, file);
      EXPECT_EQ(is_open(checked), row.open_after);
    }
    EXPECT_EQ(is_open(checked), row.open_after) << "after the owners have gone";
    if (row.open_after) {
      EXPECT_TRUE(CloseHandle(checked));
    }
  }
}

}  // namespace
}  // namespace korvex::platform
