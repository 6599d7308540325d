// Whether a copy of Korvex-Updater.exe starts, before and after it takes the name.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace korvex::app {

// Runs the updater at `updater` once without arguments: it must print its usage line, and
// nothing else, on standard error and exit with code 2 within `timeout`. None when it does,
// else why not ("it exited with code 0 and wrote nothing instead of ..."). The run is held
// in a job that ends it when this process ends, so that a killed refresh leaves no updater
// running from a copy that the next start must delete.
[[nodiscard]] std::optional<std::string> why_updater_does_not_start(
    const std::wstring& updater, std::chrono::milliseconds timeout);

}  // namespace korvex::app
