// The hand-over from a given installation, which hand_over runs for the running module's.
#pragma once

#include "errors/refusal.hpp"
#include "handover/hand_over_types.hpp"
#include "handover/installation.hpp"

namespace korvex::app {

// hand_over for the given installation rather than the running module's; the job still
// names this process as the one to wait for.
[[nodiscard]] RefusalOr<HandedOver> hand_over_installation(const Installation& installation,
                                                           const HandOverRequest& request);

}  // namespace korvex::app
