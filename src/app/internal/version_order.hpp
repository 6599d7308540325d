// The order of release versions, which the kit needs and the updater, by design, does not.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

#include "errors/refusal.hpp"

namespace korvex::app {

using VersionNumbers = std::array<std::uint32_t, 3>;

// Three decimal numbers joined by full stops, each at most 4294967295 and allowed one
// leading '+', as a release manifest's version is ("2.4.0"); none for anything else.
[[nodiscard]] std::optional<VersionNumbers> version_numbers(std::string_view version);

// The numbers of the version that the application gives as its own; refused with a clear
// message when it is not of that form.
[[nodiscard]] RefusalOr<VersionNumbers> application_version_numbers(std::string_view version);

}  // namespace korvex::app
