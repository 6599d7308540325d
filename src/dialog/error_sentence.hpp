// The one sentence that tells people what went wrong, chosen by the kit's refusal's status
// code, or else by its kind: never by its words, which the dialog shows under "Details".
#pragma once

#include "dialog/dialog_texts.hpp"
#include "errors/refusal.hpp"

namespace korvex::dialog {

// Text::error_network, error_captive_portal, error_disk, error_release or error_other.
[[nodiscard]] Text error_sentence(const Refusal& refusal);

}  // namespace korvex::dialog
