// Whether an update is in progress, as the application asks at start: the marker that the
// hand-over writes, and the process it names alive and created when the marker says.
#include "jobstate/update_in_progress.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "jobstate/marked_update.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "records/json_decoder.hpp"
#include "support/kit_installation.hpp"
#include "support/test_app.hpp"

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
  EXPECT_TRUE(app::running_marked_updater(JobFolder(jobs.path())).has_value());
  EXPECT_FALSE(
      app::running_marked_updater(JobFolder(jobs.path()), std::chrono::nanoseconds(0)).has_value());
}

// A test app that stays until it is terminated, started as `flags` and `security` say.
struct StayingProcess {
  platform::unique_process process;
  platform::unique_thread thread;
  test::ScopedVariable stay{L"KORVEX_TEST_STAY", L"1"};
  test::TempFolder folder;

  StayingProcess(DWORD flags, SECURITY_ATTRIBUTES* security) {
    const std::wstring program = folder / L"Korvex.exe";
    test::copy_file(test::test_app(1), program);
    std::wstring command_line = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    EXPECT_TRUE(CreateProcessW(program.c_str(), command_line.data(), security, nullptr, FALSE,
                               flags | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started));
    process.reset(started.hProcess);
    thread.reset(started.hThread);
  }
  StayingProcess(const StayingProcess&) = delete;
  StayingProcess& operator=(const StayingProcess&) = delete;
  ~StayingProcess() {
    if (process) {
      TerminateProcess(process.get(), 1);
      WaitForSingleObject(process.get(), 60000);
    }
  }
};

// An updater that this user may not open, as one started elevated or in another session,
// is running for all the kit can tell: only the marker's age ends it.
TEST(UpdateInProgress, AnUpdaterThatCannotBeOpenedRunsUntilTheMarkerIsOld) {
  // An empty access list: only the handle that CreateProcessW returns may use the process.
  SECURITY_DESCRIPTOR descriptor{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  ACL empty{};
  ASSERT_TRUE(InitializeAcl(&empty, sizeof empty, ACL_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, &empty, FALSE));
  SECURITY_ATTRIBUTES security{sizeof security, &descriptor, FALSE};
  StayingProcess updater(0, &security);
  ASSERT_TRUE(updater.process);
  const DWORD id = GetProcessId(updater.process.get());
  const platform::unique_process opened(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id));
  if (opened) GTEST_SKIP() << "this user may open a process whatever its access list says";
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  test::TempFolder jobs;
  test::write_file(jobs / L"update-in-progress", marker(id, creation_time(updater.process.get())));
  EXPECT_EQ(app::update_in_progress(utf8(jobs.path())), RefusalOr<bool>(true));
  EXPECT_FALSE(
      app::running_marked_updater(JobFolder(jobs.path()), std::chrono::nanoseconds(0)).has_value());
}

// An updater started suspended by an application that ended before it let it run never
// runs: once it should have used the processor, it is not waited for. The process that
// hands over is not judged so: it has run.
TEST(UpdateInProgress, AnUpdaterThatNeverRanIsNotWaitedFor) {
  test::TempFolder jobs;
  const auto running = [&](std::chrono::nanoseconds never_ran_after) {
    return app::running_marked_updater(JobFolder(jobs.path()), app::kLongestUpdaterRun,
                                       never_ran_after)
        .has_value();
  };
  test::write_file(jobs / L"update-in-progress",
                   marker(GetCurrentProcessId(), creation_time(GetCurrentProcess())));
  EXPECT_TRUE(running(std::chrono::nanoseconds(0))) << "this process has run";

  StayingProcess suspended(CREATE_SUSPENDED, nullptr);
  ASSERT_TRUE(suspended.process);
  const DWORD id = GetProcessId(suspended.process.get());
  const std::uint64_t created = creation_time(suspended.process.get());
  test::write_file(jobs / L"update-in-progress",
                   "{\"handing_over_process_id\": " + std::to_string(id) +
                       ", \"handing_over_created\": " + std::to_string(created) + "}");
  EXPECT_TRUE(running(std::chrono::nanoseconds(0))) << "a process that hands over";
  test::write_file(jobs / L"update-in-progress", marker(id, created));
  EXPECT_TRUE(running(std::chrono::hours(1))) << "not yet long enough to tell";
  ULONG64 cycles = 0;
  if (!QueryProcessCycleTime(suspended.process.get(), &cycles)) {
    GTEST_SKIP() << "QueryProcessCycleTime fails here (Wine 8 does not implement it, error "
                 << GetLastError() << "): a process that never ran cannot be told apart";
  }
  EXPECT_FALSE(running(std::chrono::nanoseconds(0)));
}

// A marker that is not the kit's (a folder, a file that cannot be read, text in another
// form) is no update in progress, as the updater takes no notice of it either; the
// hand-over replaces it, and where it cannot, says which file and what to do.
TEST(UpdateInProgress, AMarkerThatIsNotTheKitsIsReplacedOrNamed) {
  struct Case {
    const char* name;
    // Lays the marker out; may hold it open through the handle it returns.
    std::function<platform::unique_file(const std::wstring& marker)> lay_out;
    std::optional<std::string> refused;  // the words after the marker's path; none: replaced
  };
  const Case cases[] = {
      {"empty_folder",
       [](const std::wstring& m) {
         test::make_folder(m);
         return platform::unique_file{};
       },
       std::nullopt},
      {"folder_with_a_file",
       [](const std::wstring& m) {
         test::make_folder(m);
         test::write_file(m + L"\\note.txt", "x");
         return platform::unique_file{};
       },
       " is a folder and names no update in progress, but it cannot be replaced (" +
           test::os_text(ERROR_DIR_NOT_EMPTY) +
           "). Close the program that holds it open, or remove it, and hand over again."},
      {"garbage",
       [](const std::wstring& m) {
         test::write_file(m, "\x01\xFFnot a marker {");
         return platform::unique_file{};
       },
       std::nullopt},
      {"kits_marker_of_an_ended_updater",
       [](const std::wstring& m) {
         test::write_file(m, marker(4294967292u, 1));
         return platform::unique_file{};
       },
       std::nullopt},
      {"held_open_alone",
       [](const std::wstring& m) {
         test::write_file(m, "held");
         return platform::unique_file(CreateFileW(m.c_str(), GENERIC_READ, 0, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
       },
       " is held open by another program and names no update in progress, but it cannot be "
       "replaced (" +
           test::os_text(ERROR_SHARING_VIOLATION) +
           "). Close the program that holds it open, or remove it, and hand over again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::KitInstallation installation;
    test::copy_file(test::test_app(1), installation.updater);  // exits at once
    const std::wstring path = installation.job_folder + L"\\update-in-progress";
    platform::unique_file held = c.lay_out(path);
    EXPECT_EQ(app::update_in_progress(utf8(installation.job_folder)), RefusalOr<bool>(false));

    const auto handed = installation.hand_over(installation.request());
    if (c.refused) {
      ASSERT_FALSE(handed.has_value());
      // Named in the job folder's canonical form, as the updater's checks know it.
      const auto folder = platform::canonicalize(installation.job_folder);
      ASSERT_TRUE(folder.has_value());
      EXPECT_EQ(handed.error().line(), "The update-in-progress marker " + utf8(*folder) +
                                           "\\update-in-progress" + *c.refused);
      // Once the obstacle is gone, the next hand-over goes ahead.
      held.reset();
      DeleteFileW((path + L"\\note.txt").c_str());
      const auto again = installation.hand_over(installation.request());
      EXPECT_TRUE(again.has_value()) << again.error().line();
    } else {
      ASSERT_TRUE(handed.has_value()) << handed.error().line();
      const auto now = decode_json_value(test::read_file(path).value_or(""));
      ASSERT_TRUE(now.has_value()) << "the marker was not replaced";
      EXPECT_EQ(test::member(*now, "updater_process_id"),
                JsonValue{std::uint64_t{handed->updater_process_id}});
    }
  }
}

// Two instances of the application that hand over on one job folder at the same moment:
// one claims the folder and starts the updater, the other is told that an update is in
// progress. Each round ends the stand-in updater, whose marker the next round replaces.
TEST(UpdateInProgress, TwoHandOversAtOnceStartOneUpdater) {
  constexpr int kRounds = 8;
  test::KitInstallation installation;
  test::write_file(installation.job_folder + L"\\envelope.json", installation.envelope);
  test::copy_file(test::test_app(1), installation.updater);
  const std::wstring exit_now = installation.root / L"exit-now";
  test::ProcessOptions options;
  options.capture_output = true;
  options.environment[L"KORVEX_TEST_JOB_FOLDER"] = installation.job_folder;
  options.environment[L"KORVEX_TEST_EXIT_WHEN"] = exit_now;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    DeleteFileW(exit_now.c_str());
    const std::wstring start_record = installation.install_folder + L"\\" + test::kStartRecordName;
    test::ProcessResult runs[2];
    {
      const auto update = [&](test::ProcessResult& run) {
        run = test::run_program(installation.target, {L"--update"}, options);
      };
      const std::jthread first(update, std::ref(runs[0]));
      const std::jthread second(update, std::ref(runs[1]));
      // The refused instance writes its start record and exits at once, the one that
      // handed over stays until it is told to go; two that both handed over are told after
      // a while.
      const auto start = platform::MonotonicClock::now();
      while (platform::MonotonicClock::now() - start < std::chrono::seconds(60) &&
             test::read_file(start_record).value_or("").find("update_refused") ==
                 std::string::npos) {
        platform::pause_for(std::chrono::milliseconds(20));
      }
      test::write_file(exit_now, "");
    }
    DeleteFileW(start_record.c_str());
    // The stand-in updater goes too, before the next round looks at its marker.
    const auto marker = decode_json_value(
        test::read_file(installation.job_folder + L"\\update-in-progress").value_or(""));
    if (marker) {
      const auto* id =
          std::get_if<std::uint64_t>(&test::member(*marker, "updater_process_id").value);
      ASSERT_NE(id, nullptr);
      const platform::unique_process updater(
          OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(*id)));
      if (updater) {
        EXPECT_EQ(WaitForSingleObject(updater.get(), 60000), WAIT_OBJECT_0);
      }
    }
    int handed_over = 0;
    int in_progress = 0;
    for (const test::ProcessResult& run : runs) {
      EXPECT_EQ(run.exit_code, 0u) << run.standard_error;
      if (run.standard_output.starts_with("handed over: ")) ++handed_over;
      if (run.standard_error.starts_with("An update is in progress: ")) ++in_progress;
    }
    EXPECT_EQ(handed_over, 1) << runs[0].standard_error << runs[1].standard_error;
    EXPECT_EQ(in_progress, 1) << runs[0].standard_error << runs[1].standard_error;
  }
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
