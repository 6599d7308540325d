// Starting Korvex-Updater.exe on a job that has been written.
#pragma once

#include <cstdint>
#include <string>

#include "app/hand_over.hpp"
#include "app/internal/installation.hpp"
#include "platform/process.hpp"

namespace korvex::app {

struct StartedUpdater {
  platform::StartedProcess process;
  std::uint32_t process_id = 0;
  UpdaterJob job = UpdaterJob::none;
};

// `"{updater}" --job {job_file}`, quoted by the CommandLineToArgvW rules so that the
// updater receives exactly those two arguments, with the installation folder as working
// folder, in a new process group and without a console window, suspended: the caller
// resumes its thread. Out of this process's job when the job allows breakaway; when it
// does not, or a job above it refuses, started inside it. Its standard input and output
// are the null device, its standard error `standard_error` (inheritable); nothing else is
// inherited. Does not wait.
[[nodiscard]] platform::IoResult<StartedUpdater> start_updater(const Installation& installation,
                                                               const std::wstring& job_file,
                                                               HANDLE standard_error);

}  // namespace korvex::app
