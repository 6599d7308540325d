// The fixed values of a release that the updater's rules and korvex-release's writer share.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvex {

// The envelope's status when it carries a release.
inline constexpr std::string_view kReleaseAvailable = "available";
// The only version of the manifest format.
inline constexpr std::uint32_t kManifestSchema = 1;
// The one platform that this updater installs.
inline constexpr std::string_view kReleasePlatform = "windows-x64";

}  // namespace korvex
