// Handing a downloaded release over to the updater: the application calls hand_over and,
// when it succeeds, exits; the updater waits for it, installs the release and may start
// it again.
#pragma once

#include "app/hand_over_types.hpp"
#include "errors/refusal.hpp"

namespace korvex::app {

// The running program is the installed Korvex.exe and Korvex-Updater.exe stands beside
// it. In this order: refuses what the updater's job checks would refuse, with the
// updater's line; runs check_release (with the application's version and the record of
// failed releases in the job folder); refuses while an update is in progress, and when
// this user cannot create and remove a file beside Korvex.exe or Korvex.exe is read-only;
// deletes an update-result.json of an earlier update; writes the job
// update-job-{pid}.{time}.json (UTF-8 without byte-order mark, `parent_pid` this process,
// the envelope as received) through a temporary file that is flushed and renamed into
// place; starts the updater with --job and the job's path, without waiting, in a new
// process group, outside this process's job where it allows that, and without a console
// window, inheriting none of this process's handles, its standard error going to
// korvex-kit-updater-output.txt in the job folder; writes the in-progress marker with the
// updater's process id and records the release as handed over before the updater runs.
// A refusal or failure leaves no job behind.
[[nodiscard]] RefusalOr<HandedOver> hand_over(const HandOverRequest& request);

}  // namespace korvex::app
