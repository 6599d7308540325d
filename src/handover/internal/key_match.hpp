// The check that the kit and the installed updater hold one publisher key.
#pragma once

#include <string>

#include "errors/refusal.hpp"

namespace korvex::app {

// Refuses, naming both fingerprints, when the updater at `updater` holds another key than
// the kit: "The kit was built with key 3f2a9c01b7e45d10 (the development key),
// Korvex-Updater.exe with key 9c01d2e3f4a5b6c7; build both with the same
// KORVEX_PUBLISHER_JWK." An updater that carries no key resource (built before the key was
// carried so), or whose resources cannot be read, cannot be asked and is not refused for
// that: the hand-over goes on, and what the updater would refuse it refuses itself.
[[nodiscard]] RefusalOr<void> check_updater_key(const std::wstring& updater);

}  // namespace korvex::app
