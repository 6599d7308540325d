// Putting a checked korvex-app.dll under its name, which this or another process may have
// loaded.
#pragma once

#include <functional>
#include <string>

#include "errors/refusal.hpp"

namespace korvex::app {

// Renames `staged` over `installed` in one step where the system lets it, so that the name
// always holds a whole DLL. Windows refuses that while a process has the installed DLL
// loaded; it lets the loaded file be renamed, though, so the installed one is then renamed
// aside as {installed}.old-{pid}-{time} and `staged` renamed to the name at once
// (`between_renames` runs in between, for tests). A kill between those two renames leaves
// the name empty beside two whole DLLs, which the next start's take_up_refresh_leftovers
// puts back. A copy aside that is still loaded stays for a later start to delete. On a
// refusal `installed` is as it was and `staged` is deleted.
[[nodiscard]] RefusalOr<void> put_dll_in_place(const std::wstring& staged,
                                               const std::wstring& installed,
                                               const std::function<void()>& between_renames);

}  // namespace korvex::app
