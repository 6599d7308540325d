// Whether an update is in progress, as the application asks at start: the marker that the
// hand-over writes, and the process it names alive and created when the marker says.
#include "app/update_in_progress.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "app/internal/progress_marker.hpp"
#include "support/kit_installation.hpp"
#include "support/test_app.hpp"
#include "platform/process.hpp"

namespace korvex {
namespace {

using test::utf8;

std::uint64_t creation_time(HANDLE process) {
  const auto created = platform::process_creation_time(process);
  EXPECT_TRUE(created.has_value());
  return created.value_or(0);
}

std::string marker(DWORD id, std::uint64_t created) {
  return "{\n  \"updater_process_id\": " + std::to_string(id) +
         ",\n  \"updater_created\": " + std::to_string(created) + "\n}\n";
}

TEST(UpdateInProgress, OnlyWhileTheMarkedProcessRuns) {
  // A process that has ended; the handle kept keeps its id from being reused.
  test::ChildProcess ended(test::test_app(1), {L"--unknown"});
  ASSERT_TRUE(ended.started());
  ASSERT_EQ(WaitForSingleObject(ended.handle(), 60000), WAIT_OBJECT_0);
  const std::uint64_t this_created = creation_time(GetCurrentProcess());
  struct Case {
    const char* name;
    std::optional<std::string> marker;
    bool in_progress;
  };
  const Case cases[] = {
      {"no_marker", std::nullopt, false},
      {"marker_of_a_running_process", marker(GetCurrentProcessId(), this_created), true},
      // Process ids are reused at once under Wine: the creation time tells them apart.
      {"id_reused_by_another_process", marker(GetCurrentProcessId(), this_created + 1), false},
      {"process_has_ended", marker(ended.id(), creation_time(ended.handle())), false},
      {"no_such_process", marker(4294967292u, this_created), false},
      {"empty_marker_of_another_tool", "", false},
      {"marker_cut_short", "{\n  \"updater_process_id\": 12", false},
      {"process_id_as_text",
       "{\"updater_process_id\": \"" + std::to_string(GetCurrentProcessId()) +
           "\", \"updater_created\": " + std::to_string(this_created) + "}",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder jobs;
    if (c.marker) test::write_file(jobs / L"update-in-progress", *c.marker);
    const auto answer = app::update_in_progress(utf8(jobs.path()));
    ASSERT_TRUE(answer.has_value()) << answer.error().line();
    EXPECT_EQ(*answer, c.in_progress);
  }
  EXPECT_EQ(app::update_in_progress("jobs").error().line(),
            "The job folder must be an absolute path.");
}

// An updater older than any run is one that never ran its course, such as one started
// suspended by an application that ended before it could resume it: it is not waited for.
TEST(UpdateInProgress, AnUpdaterOlderThanAnyRunIsNotWaitedFor) {
  test::TempFolder jobs;
  test::write_file(jobs / L"update-in-progress",
                   marker(GetCurrentProcessId(), creation_time(GetCurrentProcess())));
  const auto young = app::running_marked_updater(JobFolder(jobs.path()));
  ASSERT_TRUE(young.has_value()) << young.error().text();
  EXPECT_TRUE(young->has_value());
  const auto old = app::running_marked_updater(JobFolder(jobs.path()), std::chrono::nanoseconds(0));
  ASSERT_TRUE(old.has_value()) << old.error().text();
  EXPECT_FALSE(old->has_value());
}

// The hand-over marks the updater it started; while that runs, a second hand-over is
// refused, and the marker goes with the updater's end.
TEST(UpdateInProgress, TheHandOverMarksTheUpdaterItStarted) {
  test::KitInstallation installation;
  // A stand-in updater that stays until it is ended.
  test::copy_file(test::test_app(1), installation.updater);
  const test::TempFolder records;
  const test::ScopedVariable stay(L"KORVEX_TEST_EXIT_WHEN", records / L"never");
  const auto handed = installation.hand_over(installation.request());
  ASSERT_TRUE(handed.has_value()) << handed.error().line();
  platform::unique_process updater(
      OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, handed->updater_process_id));
  ASSERT_TRUE(updater);
  const std::string folder = utf8(installation.job_folder);
  EXPECT_EQ(app::update_in_progress(folder), RefusalOr<bool>(true));

  const auto second = installation.hand_over(installation.request());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().line(), "An update is in progress: Korvex-Updater.exe (process " +
                                       std::to_string(handed->updater_process_id) +
                                       ") has not finished yet.");

  TerminateProcess(updater.get(), 2);
  ASSERT_EQ(WaitForSingleObject(updater.get(), 60000), WAIT_OBJECT_0);
  EXPECT_EQ(app::update_in_progress(folder), RefusalOr<bool>(false));
}

}  // namespace
}  // namespace korvex
