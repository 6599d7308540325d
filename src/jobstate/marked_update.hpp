// The in-progress marker as the kit reads and claims it: first the process that hands
// over, which claims the job folder before anything is started, then the updater it
// started, with their ids and creation times, so that a reused process id is not taken
// for either.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include "contract/in_progress_marker.hpp"
#include "contract/job_folder.hpp"
#include "errors/refusal.hpp"
#include "platform/io_error.hpp"

namespace korvex::app {

// The process's id and creation time.
[[nodiscard]] platform::IoResult<UpdaterProcess> updater_process(HANDLE process);

// Longer than any run of the updater lasts (its parent wait, the renames' retries, the
// self-test and the restore add up to well under this).
inline constexpr std::chrono::minutes kLongestUpdaterRun{30};
// Long enough for any updater that was let run to have used the processor.
inline constexpr std::chrono::seconds kNeverRanAfter{5};

// The marked update while it runs. None without a marker; with one that is not the kit's
// (a folder, a file that cannot be read or is not in the kit's form: the updater takes no
// notice of it either); when the process it names has ended or is another one; when it
// was created longer ago than `longest_run`; and for a marked updater that has used no
// processor cycle at all `never_ran_after` after it was created, which was started
// suspended by an application that ended before it could let it run. A process that this
// user may not open (an elevated updater, or one in another session) runs for all the kit
// can tell: only its age decides.
[[nodiscard]] std::optional<MarkedUpdate> running_marked_updater(
    const JobFolder& folder, std::chrono::nanoseconds longest_run = kLongestUpdaterRun,
    std::chrono::nanoseconds never_ran_after = kNeverRanAfter);

// What the marked update is doing, as a clause that the kit's refusals complete:
// "process N is handing a release over to Korvex-Updater.exe", or
// "Korvex-Updater.exe (process N) has not finished yet".
[[nodiscard]] std::string what_is_in_progress(const MarkedUpdate& marked);

// The hand-over's hold on the job folder: the marker that it created, deleted again when
// the claim goes unless it was kept.
class MarkerClaim {
 public:
  explicit MarkerClaim(std::wstring path) : path_(std::move(path)) {}
  MarkerClaim(MarkerClaim&& other) noexcept;
  MarkerClaim& operator=(MarkerClaim&&) = delete;
  MarkerClaim(const MarkerClaim&) = delete;
  MarkerClaim& operator=(const MarkerClaim&) = delete;
  ~MarkerClaim();

  // Names the updater, started suspended, in place of the process that claimed the folder.
  [[nodiscard]] platform::IoResult<void> name_updater(const UpdaterProcess& updater);
  // The updater runs and deletes the marker at the end of its run.
  void keep() { path_.clear(); }

 private:
  std::wstring path_;
};

// Creates the marker in the job folder, naming this process, only where none is: two
// hand-overs at once cannot both claim the folder. A marker of the kit whose update runs
// is refused ("An update is in progress: ..."); any other (not the kit's, or of an update
// that has ended) is removed first, and a refusal names it and what to do when it cannot
// be.
[[nodiscard]] RefusalOr<MarkerClaim> claim_progress_marker(const JobFolder& folder);

}  // namespace korvex::app
