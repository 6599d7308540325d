// The installation that an application hands over from: its own executable and the
// updater beside it.
#pragma once

#include <string>

#include "errors/refusal.hpp"

namespace korvex::app {

struct Installation {
  std::wstring application;  // the installed Korvex.exe, as the system names the module
  std::wstring folder;       // its folder
  std::wstring updater;      // Korvex-Updater.exe in that folder
};

// The installation of the executable at `application`; refused when no Korvex-Updater.exe
// is beside it.
[[nodiscard]] RefusalOr<Installation> installation_of(const std::wstring& application);

}  // namespace korvex::app
