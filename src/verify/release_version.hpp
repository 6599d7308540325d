// The grammar of a release version, "2.4.0": three decimal numbers joined by full stops.
// The updater's manifest rules, the kit's order of versions and the release tool's
// --version all read versions with it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvex {

// The numbers of a version, most significant first; std::array's order is the order of
// versions.
using VersionNumbers = std::array<std::uint32_t, 3>;

// Whether a number of two or more characters may begin with '0'. The manifest rules refuse
// it so that one release has one version text; the kit has always taken "01.2.3" from the
// application as 1.2.3 and goes on doing so.
enum class LeadingZeros { refused, allowed };

// Three parts split at every '.', empty parts included. Each part is at most one leading
// '+' followed by ASCII digits only, of a value of at most 4294967295. Leading zeros, when
// refused, are looked for in the first character only, so "+01" passes.
[[nodiscard]] std::optional<VersionNumbers> parse_version(
    std::string_view text, LeadingZeros zeros = LeadingZeros::refused);

}  // namespace korvex
