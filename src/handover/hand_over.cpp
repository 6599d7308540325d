#include "handover/hand_over.hpp"

#include "handover/internal/hand_over_installation.hpp"
#include "handover/internal/installation.hpp"
#include "handover/release_verification.hpp"
#include "platform/expected.hpp"
#include "platform/files.hpp"

namespace korvex::app {

RefusalOr<HandedOver> hand_over(const HandOverRequest& request) {
  // Before anything else: a hand-over without it is refused wherever the program runs.
  KORVEX_TRY(require_running_version(request.application_version));
  auto application = platform::own_module_path();
  if (!application) {
    return refuse("Cannot find the application's own path: " + application.error().text());
  }
  KORVEX_TRY_ASSIGN(const auto installation, installation_of(*application));
  return hand_over_installation(installation, request);
}

}  // namespace korvex::app
