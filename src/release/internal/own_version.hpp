// The release version that a publisher gives, held to the executable's own: an
// application that runs as another version than its release sees the release as newer at
// every start and installs it again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "errors/refusal.hpp"
#include "platform/version_resource.hpp"
#include "verify/release_version.hpp"

namespace korvex::release {

// What --version takes (kPublishedVersionGrammar), in one line for a usage error.
inline constexpr std::string_view kVersionOptionRule =
    "--version must be three numbers such as 2.4.0, none above 99999 and without a '+' sign";

// Whether `version` is of the form that --version takes.
[[nodiscard]] bool is_published_version(std::string_view version);

// Whether the file and product versions of the resource both begin with the release's three
// numbers.
[[nodiscard]] bool version_resource_agrees(const platform::VersionResource& resource,
                                           const VersionNumbers& release);

// Refuses `version` (a release version that the manifest rules take) when the file and
// product versions of the executable's version resource do not both begin with its three
// numbers, naming both. For an executable without a version resource, the warning line
// that names the CMake function that gives it one; none when they agree.
[[nodiscard]] RefusalOr<std::optional<std::string>> check_own_version(const std::wstring& exe,
                                                                      std::string_view version);

}  // namespace korvex::release
