// Starting a process with chosen standard handles, seen from the test app's start record.
#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/command_line.hpp"
#include "platform/files.hpp"
#include "support/test_app.hpp"

namespace korvex::platform {
namespace {

using test::TempFolder;

enum class Given { nothing, probe_file, pipe, other_pipe };

TEST(StartProcess, InheritsTheStandardHandlesGivenAndNothingElse) {
  struct Row {
    const char* name;
    Given input, output, error;
    std::vector<std::string> types;  // of input, output and error, as the child sees them
    bool probe_further = false;      // the probe is given among the further handles
  };
  const Row rows[] = {
      {"none_given_all_the_null_device",
       Given::nothing,
       Given::nothing,
       Given::nothing,
       {"char", "char", "char"}},
      {"a_file_as_input",
       Given::probe_file,
       Given::nothing,
       Given::nothing,
       {"disk", "char", "char"}},
      {"a_pipe_as_output", Given::nothing, Given::pipe, Given::nothing, {"char", "pipe", "char"}},
      {"a_pipe_as_error", Given::nothing, Given::nothing, Given::pipe, {"char", "char", "pipe"}},
      {"one_pipe_as_output_and_error",
       Given::nothing,
       Given::pipe,
       Given::pipe,
       {"char", "pipe", "pipe"}},
      {"all_three_given",
       Given::probe_file,
       Given::pipe,
       Given::other_pipe,
       {"disk", "pipe", "pipe"}},
      {"the_probe_as_a_further_handle",
       Given::nothing,
       Given::nothing,
       Given::nothing,
       {"char", "char", "char"},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    const unique_file probe = test::open_inheritable_probe(folder / L"probe.txt");
    ASSERT_TRUE(probe);
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    unique_handle pipe_reader, pipe_writer, other_reader, other_writer;
    ASSERT_TRUE(CreatePipe(pipe_reader.put(), pipe_writer.put(), &inheritable, 0));
    ASSERT_TRUE(CreatePipe(other_reader.put(), other_writer.put(), &inheritable, 0));
    const auto handle = [&](Given given) -> HANDLE {
      switch (given) {
        case Given::nothing: return nullptr;
        case Given::probe_file: return probe.get();
        case Given::pipe: return pipe_writer.get();
        case Given::other_pipe: return other_writer.get();
      }
      return nullptr;
    };
    const auto probe_path = canonicalize(folder / L"probe.txt");
    ASSERT_TRUE(probe_path.has_value());
    const std::wstring record = folder / L"start.json";
    const test::ScopedVariable start_record(L"KORVEX_TEST_START_RECORD", record);
    // Inheritable, and inherited only where it is given.
    const test::ScopedVariable probe_handle(
        L"KORVEX_TEST_PROBE_HANDLE",
        std::to_wstring(reinterpret_cast<std::uintptr_t>(probe.get())));

    const std::wstring program = test::test_app(2);
    const std::wstring arguments[] = {L"--unknown"};
    const auto started = start_process({
        .program = program,
        .command_line = build_command_line(program, arguments),
        .working_folder = std::nullopt,
        .environment = std::nullopt,
        .start_hidden = true,
        .standard_input = handle(row.input),
        .standard_output = handle(row.output),
        .standard_error = handle(row.error),
        .handles_to_inherit =
            row.probe_further ? std::vector<HANDLE>{probe.get()} : std::vector<HANDLE>{},
    });
    ASSERT_TRUE(started.has_value()) << started.error().text();
    ASSERT_EQ(WaitForSingleObject(started->process.get(), 60000), WAIT_OBJECT_0);
    DWORD exit_code = 0;
    ASSERT_TRUE(GetExitCodeProcess(started->process.get(), &exit_code));
    EXPECT_EQ(exit_code, 2u) << "the app's answer to an unknown mode";

    const JsonValue seen = test::read_json_file(record);
    EXPECT_EQ(test::strings_member(seen, "standard_handles"), row.types);
    const JsonValue expected_probe = row.input == Given::probe_file || row.probe_further
                                         ? JsonValue{test::utf8(*probe_path)}
                                         : JsonValue{nullptr};
    EXPECT_EQ(test::member(seen, "probe_handle"), expected_probe);
  }
}

// The test app started with its start record in `folder`, and how it was asked to start.
IoResult<StartedProcess> start_recording_app(const std::wstring& record, ProcessStart start) {
  const test::ScopedVariable start_record(L"KORVEX_TEST_START_RECORD", record);
  start.program = test::test_app(2);
  const std::wstring arguments[] = {L"--unknown"};
  start.command_line = build_command_line(start.program, arguments);
  start.start_hidden = true;
  return start_process(start);
}

DWORD exit_code_of(const StartedProcess& started) {
  EXPECT_EQ(WaitForSingleObject(started.process.get(), 60000), WAIT_OBJECT_0);
  DWORD exit_code = 0;
  EXPECT_TRUE(GetExitCodeProcess(started.process.get(), &exit_code));
  return exit_code;
}

// A suspended process runs nothing, not even its start record, until it is resumed.
TEST(StartProcess, ASuspendedProcessRunsOnlyOnceResumed) {
  TempFolder folder;
  const std::wstring record = folder / L"start.json";
  const auto started = start_recording_app(record, {.start_suspended = true});
  ASSERT_TRUE(started.has_value()) << started.error().text();
  EXPECT_EQ(WaitForSingleObject(started->process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(exists(record));
  ASSERT_TRUE(started->resume().has_value());
  EXPECT_EQ(exit_code_of(*started), 2u) << "the app's answer to an unknown mode";
  EXPECT_TRUE(exists(record));
}

// Ending a process waits for its end; one that has ended keeps its own exit code.
TEST(StartProcess, TerminateEndsTheProcessAndKeepsTheCodeOfOneThatEnded) {
  TempFolder folder;
  const auto suspended = start_recording_app(folder / L"start.json", {.start_suspended = true});
  ASSERT_TRUE(suspended.has_value()) << suspended.error().text();
  suspended->terminate(7);
  EXPECT_EQ(WaitForSingleObject(suspended->process.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(exit_code_of(*suspended), 7u);

  const auto ended = start_recording_app(folder / L"other.json", {});
  ASSERT_TRUE(ended.has_value()) << ended.error().text();
  ASSERT_EQ(exit_code_of(*ended), 2u);
  ended->terminate(7);
  EXPECT_EQ(exit_code_of(*ended), 2u);
}

// A process given a job is in it before it runs: its own record says it runs in a job.
// It is created in the job where the system can do that, and otherwise, or when asked to,
// created suspended and assigned; given no job, or asked to stay suspended as well, it is
// started as asked.
TEST(StartProcess, AProcessGivenAJobRunsInIt) {
  // A test runner may run the tests in a job of its own, which every child shares.
  BOOL runner_in_job = FALSE;
  ASSERT_TRUE(IsProcessInJob(GetCurrentProcess(), nullptr, &runner_in_job));
  struct Row {
    const char* name;
    bool job;
    bool suspended;
    bool assign_after_creation;
    JobPlacement placement;
  };
  const Row rows[] = {
      {"no_job", false, false, false, JobPlacement::not_placed},
      {"a_job", true, false, false, JobPlacement::at_creation},
      {"a_job_and_suspended", true, true, false, JobPlacement::at_creation},
      {"a_job_assigned_after_creation", true, false, true, JobPlacement::after_creation},
      {"a_job_assigned_and_suspended", true, true, true, JobPlacement::after_creation},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    const unique_job job(CreateJobObjectW(nullptr, nullptr));
    ASSERT_TRUE(job);
    const std::wstring record = folder / L"start.json";
    const auto started =
        start_recording_app(record, {.start_suspended = row.suspended,
                                     .job = row.job ? job.get() : nullptr,
                                     .assign_job_after_creation = row.assign_after_creation});
    ASSERT_TRUE(started.has_value()) << started.error().text();
    EXPECT_EQ(started->job_placement, row.placement);
    EXPECT_EQ(started->in_given_job(), row.job);
    BOOL in_job = FALSE;
    ASSERT_TRUE(IsProcessInJob(started->process.get(), job.get(), &in_job));
    EXPECT_EQ(in_job != FALSE, row.job);
    if (row.suspended) {
      EXPECT_FALSE(exists(record));
      ASSERT_TRUE(started->resume().has_value());
    }
    EXPECT_EQ(exit_code_of(*started), 2u);
    EXPECT_EQ(test::member(test::read_json_file(record), "in_job"),
              JsonValue{row.job || runner_in_job != FALSE});
  }
}

// A job that refuses the process at its creation (here: a handle that may not assign
// processes) is tried the other way too, and where that is refused as well the process
// runs outside it, as a self-test did before it had a job.
TEST(StartProcess, AJobThatRefusesTheProcessLeavesItOutside) {
  TempFolder folder;
  const unique_job job(CreateJobObjectW(nullptr, nullptr));
  ASSERT_TRUE(job);
  unique_job query_only;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), job.get(), GetCurrentProcess(), query_only.put(),
                              JOB_OBJECT_QUERY, FALSE, 0));
  const std::wstring record = folder / L"start.json";
  const auto started = start_recording_app(record, {.job = query_only.get()});
  ASSERT_TRUE(started.has_value()) << started.error().text();
  EXPECT_EQ(started->job_placement, JobPlacement::not_placed);
  BOOL in_job = TRUE;
  ASSERT_TRUE(IsProcessInJob(started->process.get(), job.get(), &in_job));
  EXPECT_FALSE(in_job);
  EXPECT_EQ(exit_code_of(*started), 2u);
  EXPECT_TRUE(exists(record)) << "it ran";
}

}  // namespace
}  // namespace korvex::platform
