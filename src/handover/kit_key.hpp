// The publisher key that the kit was built with, and the one that the installed updater
// holds: an application and an updater built with different keys (KORVEX_PUBLISHER_JWK)
// would accept different releases, so the kit tells them apart by their fingerprints.
#pragma once

#include <optional>
#include <string>

#include "errors/refusal.hpp"
#include "verify/key_fingerprint.hpp"

namespace korvex::app {

// The fingerprint of the key built into the kit.
[[nodiscard]] RefusalOr<KeyFingerprint> kit_key();

// The fingerprint of the key in the named resource of the updater at `updater_exe`
// (UTF-8), read without running it; nothing for an updater that carries no such resource.
[[nodiscard]] RefusalOr<std::optional<KeyFingerprint>> updater_key(const std::string& updater_exe);

}  // namespace korvex::app
