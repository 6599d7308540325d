// Starting a process by intent: the caller says what it wants (no console window, a new
// process group, out of this process's job, in a job of its own, suspended, which handles
// it inherits) and one launcher turns that into creation flags and attributes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/io_error.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::platform {

// Whether a child leaves the job of this process (CREATE_BREAKAWAY_FROM_JOB).
enum class Breakaway {
  none,           // it runs in this process's job, if any
  where_allowed,  // it leaves where the jobs allow it, else runs in them: see ParentJob
  required,       // it leaves, or is not started: a job that refuses fails the start
};

// Where a process started with Breakaway::where_allowed landed.
enum class ParentJob {
  not_asked,  // no breakaway was asked for
  none,       // this process runs in no job, and so neither does the child
  left,       // out of this process's job (and every job above it)
  stayed_in,  // the jobs refused breakaway: the child runs, and ends, with them
};

// How a process started with ProcessStart::job got into it.
enum class JobPlacement {
  not_placed,      // it runs outside the job (or none was given)
  at_creation,     // created in it (PROC_THREAD_ATTRIBUTE_JOB_LIST)
  after_creation,  // created suspended, assigned, then resumed
};

struct StartedProcess {
  unique_process process;
  unique_thread thread;
  ParentJob parent_job = ParentJob::not_asked;
  JobPlacement job_placement = JobPlacement::not_placed;

  // Whether the process runs in the job given as ProcessStart::job.
  [[nodiscard]] bool in_given_job() const { return job_placement != JobPlacement::not_placed; }

  // Lets the first thread of a process started suspended run.
  [[nodiscard]] IoResult<void> resume() const;
  // Ends the process with `exit_code` and waits until it has ended; one that has ended
  // already keeps its own exit code.
  void terminate(UINT exit_code) const;
};

struct ProcessStart {
  std::wstring program = {};
  std::wstring command_line = {};
  std::optional<std::wstring> working_folder = {};  // none: this process's own
  // A CREATE_UNICODE_ENVIRONMENT block ("name=value\0...\0\0"); none: inherited.
  std::optional<std::wstring> environment = {};

  // A console program gets no console window (CREATE_NO_WINDOW).
  bool start_hidden = false;
  // No console at all, not even this process's (DETACHED_PROCESS).
  bool detached_from_console = false;
  // The first process of a new group, so that a Ctrl+C in this process's console does not
  // reach it (CREATE_NEW_PROCESS_GROUP).
  bool new_process_group = false;
  // Its first thread waits for StartedProcess::resume() (CREATE_SUSPENDED).
  bool start_suspended = false;
  Breakaway breakaway = Breakaway::none;
  // A job for the process to run in before it runs any code; null: none. Where it cannot
  // be placed there, it runs outside it, and StartedProcess::in_given_job() says so.
  HANDLE job = nullptr;
  // Places it in `job` the way of systems that cannot create a process in a job: created
  // suspended, assigned, resumed. For tests of that way.
  bool assign_job_after_creation = false;

  // The child's standard input, output and error; null: the null device. A handle given
  // here must be inheritable, and stays the caller's.
  HANDLE standard_input = nullptr;
  HANDLE standard_output = nullptr;
  HANDLE standard_error = nullptr;
  // Further inheritable handles for the child, beside its standard handles.
  std::vector<HANDLE> handles_to_inherit = {};
};

// Only the child's standard handles and `handles_to_inherit` are inherited: nothing else
// the caller holds open, such as a pipe on its own standard error, reaches the child.
[[nodiscard]] IoResult<StartedProcess> start_process(const ProcessStart& start);

// When `process` was created, as GetProcessTimes gives it: 100 ns units since 1601. With
// the process id it names a process, since ids are reused once a process has ended.
[[nodiscard]] IoResult<std::uint64_t> process_creation_time(HANDLE process);

}  // namespace korvex::platform
