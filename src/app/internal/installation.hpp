// The installation that an application hands over from: its own executable and the
// updater beside it.
#pragma once

#include <string>

#include "app/hand_over.hpp"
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

// hand_over for the given installation rather than the running module's; the job still
// names this process as the one to wait for.
[[nodiscard]] RefusalOr<HandedOver> hand_over_from(const Installation& installation,
                                                   const HandOverRequest& request);

}  // namespace korvex::app
