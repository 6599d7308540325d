#include "handover/hand_over.hpp"

#include "handover/installation.hpp"
#include "handover/internal/hand_over_installation.hpp"
#include "handover/offered_release.hpp"
#include "handover/release_verification.hpp"
#include "platform/expected.hpp"
#include "platform/files.hpp"

namespace korvex::app {

RefusalOr<Installation> installation_for(const std::optional<std::wstring>& application) {
  if (application) return installation_of(*application);
  auto own = platform::own_module_path();
  if (!own) return refuse("Cannot find the application's own path: " + own.error().text());
  return installation_of(*own);
}

RefusalOr<HandedOver> hand_over(const HandOverRequest& request) {
  // Before anything else: a hand-over without it is refused wherever the program runs.
  KORVEX_TRY(require_running_version(request.application_version));
  KORVEX_TRY_ASSIGN(const auto installation, installation_for());
  return hand_over_installation(installation, request);
}

}  // namespace korvex::app
