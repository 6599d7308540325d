// Handing a downloaded release over to the updater: the application calls hand_over and,
// when it succeeds, exits; the updater waits for it, installs the release and may start
// it again.
#pragma once

#include "errors/refusal.hpp"
#include "handover/hand_over_types.hpp"

namespace korvex::app {

// The running program is the installed Korvex.exe and Korvex-Updater.exe stands beside
// it. In this order: refuses a request without the application's running version;
// refuses what the updater's job checks would refuse, with the
// updater's line; runs check_release (with the application's version and the record of
// failed releases in the job folder); claims the job folder with the in-progress marker,
// created only where no update is in progress (refused while one is); refuses when this
// user cannot create and remove a file beside Korvex.exe or delete Korvex.exe, or
// Korvex.exe is read-only; writes the job update-job-{pid}.{time}.json (UTF-8 without
// byte-order mark, `parent_pid` this process, the envelope as received) through a
// temporary file that is flushed and renamed into place; starts the updater suspended
// with --job and the job's path, in a new process group, outside this process's job where
// it allows that, and without a console window, inheriting none of this process's
// handles, its standard error going to korvex-kit-updater-output.txt in the job folder;
// names it in the marker, records the release as handed over, and only then removes the
// update-result.json and the output of an earlier update and lets it run. A refusal or
// failure leaves the job folder as it was: no job, no marker, the earlier outcome kept.
[[nodiscard]] RefusalOr<HandedOver> hand_over(const HandOverRequest& request);

}  // namespace korvex::app
