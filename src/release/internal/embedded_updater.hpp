// The Korvex-Updater.exe that a release executable carries, as manifest, sign and check
// report it.
#pragma once

#include <optional>
#include <string>

#include "errors/refusal.hpp"
#include "verify/publisher_key.hpp"

namespace korvex::release {

// The Korvex-Updater.exe that a release executable carries (korvex_embed_updater): an
// installation that starts the release puts it in place, and it then decides which
// releases install.
struct EmbeddedUpdater {
  std::string version;              // "1.1.0.0"
  std::optional<PublisherKey> key;  // none: it carries no key resource
};

[[nodiscard]] RefusalOr<std::optional<EmbeddedUpdater>> embedded_updater(const std::wstring& exe);

// "embedded updater: Korvex-Updater.exe 1.1.0.0, key f095573ab71c0893"; none when the
// executable carries none.
[[nodiscard]] RefusalOr<std::optional<std::string>> embedded_updater_line(const std::wstring& exe);

}  // namespace korvex::release
