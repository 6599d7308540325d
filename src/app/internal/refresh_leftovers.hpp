// What killed refreshes leave beside Korvex-Updater.exe and korvex-app.dll, taken up by
// the next one.
#pragma once

#include <string>

namespace korvex::app {

// Run under the refresh lock, before anything else of the refresh, so that no other
// refresh is writing any of these files.
// - Korvex-Updater.exe.new-*: copies being written or checked; the updater's name never
//   depends on them, since one rename puts a new updater in place. Deleted.
// - korvex-app.dll with no file under its name, as a kill between the DLL's two renames
//   leaves it: the whole korvex-app.dll.new-* or .old-* of the highest version is renamed
//   back to it first.
// - korvex-app.dll.new-* and .old-*: deleted only while korvex-app.dll is a whole DLL, so
//   that the way back is never destroyed. A loaded one cannot be deleted yet; a later
//   start deletes it.
void take_up_refresh_leftovers(const std::wstring& install_folder);

}  // namespace korvex::app
