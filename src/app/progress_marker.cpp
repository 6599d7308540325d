#include "app/internal/progress_marker.hpp"

#include "platform/clock.hpp"
#include "platform/expected.hpp"
#include "platform/process.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::app {
platform::IoResult<UpdaterProcess> updater_process(HANDLE process) {
  KORVEX_TRY_ASSIGN(const auto created, platform::process_creation_time(process));
  return UpdaterProcess{GetProcessId(process), created};
}

platform::IoResult<std::optional<UpdaterProcess>> running_marked_updater(
    const JobFolder& folder, std::chrono::nanoseconds longest_run) {
  // A marker of another tool, or one cut short, names no updater: waiting on it could
  // keep the application from starting for good.
  KORVEX_TRY_ASSIGN(const auto read, read_in_progress_marker(folder));
  if (!read) return std::nullopt;
  const UpdaterProcess marked = *read;

  const platform::unique_process process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, marked.id));
  if (!process) return std::nullopt;
  // Process ids are reused, under Wine at once: only the process created at the recorded
  // time is the updater.
  const auto found = updater_process(process.get());
  if (!found || *found != marked) return std::nullopt;
  if (WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) return std::nullopt;
  // A clock set back since the updater started makes it young, not old.
  const std::uint64_t now = platform::system_time_ticks();
  const std::uint64_t age_100ns = now > marked.created ? now - marked.created : 0;
  if (age_100ns > static_cast<std::uint64_t>(longest_run.count() / 100)) return std::nullopt;
  return marked;
}

}  // namespace korvex::app
