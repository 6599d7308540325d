// The order of release versions, which the kit needs and the updater, by design, does not.
#pragma once

#include <optional>
#include <string_view>

#include "errors/refusal.hpp"
#include "verify/release_version.hpp"

namespace korvex::app {

using korvex::VersionNumbers;

// The numbers of a version in the release grammar, leading zeros allowed ("01.2.3" is
// 1.2.3); none for anything else.
[[nodiscard]] std::optional<VersionNumbers> version_numbers(std::string_view version);

// The numbers of the version that the application gives as its own; refused with a clear
// message when it is not of that form.
[[nodiscard]] RefusalOr<VersionNumbers> application_version_numbers(std::string_view version);

}  // namespace korvex::app
