// Starting Korvex-Updater.exe on a job that has been written.
#pragma once

#include <cstdint>
#include <string>

#include "app/internal/installation.hpp"
#include "platform/process.hpp"

namespace korvex::app {

struct StartedUpdater {
  platform::StartedProcess process;
  std::uint32_t process_id = 0;
};

// `"{updater}" --job {job_file}`, quoted by the CommandLineToArgvW rules so that the
// updater receives exactly those two arguments, with the installation folder as working
// folder, in a new process group and without a console window. Only the null device is
// inherited, as its standard handles. Does not wait.
[[nodiscard]] platform::IoResult<StartedUpdater> start_updater(const Installation& installation,
                                                               const std::wstring& job_file);

}  // namespace korvex::app
