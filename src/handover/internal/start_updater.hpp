// Starting Korvex-Updater.exe on a job that has been written, and handing the update to it.
#pragma once

#include <cstdint>
#include <string>

#include "contract/job_folder.hpp"
#include "errors/refusal.hpp"
#include "handover/hand_over_types.hpp"
#include "handover/installation.hpp"
#include "jobstate/marked_update.hpp"
#include "jobstate/release_record_file.hpp"
#include "platform/process.hpp"
#include "records/records.hpp"

namespace korvex::app {

struct StartedUpdater {
  platform::StartedProcess process;
  std::uint32_t process_id = 0;
  JobObjectPlacement job_object_placement = JobObjectPlacement::none;
};

// Starts `"{updater}" --job {job_file}`, quoted by the CommandLineToArgvW rules so that the
// updater receives exactly those two arguments, with the installation folder as working
// folder, in a new process group and without a console window. Out of this process's job
// object when it allows breakaway; when it does not, or a job object above it refuses,
// started inside it. Reported as in the application's job whenever it is still in a job
// after the start, as it is when a job further out lets the breakaway pass but keeps the
// updater. Its standard input and output are the null device, its standard
// error the updater's output file in the job folder; nothing else is inherited. Started
// suspended: the marker that the hand-over claimed is made to name its process id and
// creation time, `release` is recorded as handed over in `record`, and the earlier
// outcome (update-result.json and the output) is taken off before it runs.
// Suspended, because the updater never reads the marker (it trusts nothing in the job
// folder and only deletes the marker at the end of its run): no token of the kit's can
// tell whether it runs, so the marker must name it before it can run and end, which only
// a suspended start allows. While suspended it is held in a job that ends it should the
// application end first (platform::hold_with_this_process), and let go once it is
// resumed. A failure on the way ends the updater, which has not run, and
// leaves the job folder as it was (the output file, the record and the earlier outcome);
// the claim takes the marker back. Does not wait.
[[nodiscard]] RefusalOr<StartedUpdater> start_updater_on(const Installation& installation,
                                                         const std::wstring& job_file,
                                                         const JobFolder& folder,
                                                         const Manifest& release,
                                                         ReleaseRecord record, MarkerClaim& claim);

}  // namespace korvex::app
