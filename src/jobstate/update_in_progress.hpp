// Whether an update is under way: a second instance of the application that a user starts
// while the updater waits, copies or runs the self-test would hold Korvex.exe open and
// block the replacement or the restore. Ask it at start, after the self-test has been
// answered, and wait with a notice instead of starting while it is true.
#pragma once

#include <string_view>

#include "errors/refusal.hpp"

namespace korvex::app {

// True when the in-progress marker that hand_over writes is in the job folder (an
// absolute path) and the updater process it names is still running. The updater deletes
// the marker at the end of every run; a marker that names an ended process, a process
// created at another time than the one recorded (process ids are reused), or an updater
// that was never let run, and one that is not the kit's (a folder, a file that cannot be
// read or is not in the kit's form), is no update in progress. A process that this user
// may not open, such as an elevated updater, counts as running until the marker is older
// than any run.
[[nodiscard]] RefusalOr<bool> update_in_progress(std::string_view job_folder);

}  // namespace korvex::app
