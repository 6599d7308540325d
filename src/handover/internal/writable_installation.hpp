// Whether the updater, started by this process with its rights, will be able to replace
// Korvex.exe: asked before anything is written, since otherwise every update fails at its
// staging copy and the old version is started again to try once more.
#pragma once

#include "errors/refusal.hpp"
#include "handover/installation.hpp"

namespace korvex::app {

// Creates and removes a uniquely named probe file beside Korvex.exe, looks at Korvex.exe's
// read-only attribute, and opens Korvex.exe with DELETE access (and closes it again).
// Refuses, naming the folder and what to do, when the folder cannot be written by this
// user, Korvex.exe is read-only, or this user may not delete (and so not replace) it.
[[nodiscard]] RefusalOr<void> check_installation_writable(const Installation& installation);

}  // namespace korvex::app
