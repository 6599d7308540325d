// Whether the connection costs the user by the byte, from the Windows network cost API
// (INetworkCostManager), so that the dialog asks before it downloads a release.
#pragma once

#include <optional>

namespace korvex::dialog {

// True on a metered, roaming or over-its-limit connection, false on an unrestricted one;
// none where the system has no such API or does not know. ole32 is loaded for it on the
// first call, not before.
[[nodiscard]] std::optional<bool> connection_metered();

}  // namespace korvex::dialog
