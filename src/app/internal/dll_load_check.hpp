// Whether a file is a korvex-app.dll that this application's system can load, checked
// before it takes the name: an application that loads korvex-app.dll cannot start, and so
// cannot mend itself, when the file under that name does not load.
#pragma once

#include <optional>
#include <string>

namespace korvex::app {

// None when the file at `dll` maps as an image (the system's own check of its headers and
// sections), is a DLL for this process's machine, is whole (every section and the
// signature within the file) and exports every function of korvex_app.h; else why not
// ("it does not export korvex_refresh_updater"). No code of the file runs.
[[nodiscard]] std::optional<std::string> why_dll_does_not_load(const std::wstring& dll);

}  // namespace korvex::app
