// The grammar of a release version, "2.4.0": three decimal numbers joined by full stops.
// The updater's manifest rules, the kit's order of versions and the release tool's
// --version all read versions with it, each with the options that it needs.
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

// Whether a number may begin with one '+'. The updater has always taken "+1.2.3", and an
// installed updater goes on deciding what it installs, so its rules keep it.
enum class PlusSign { allowed, refused };

struct VersionGrammar {
  LeadingZeros leading_zeros = LeadingZeros::refused;
  PlusSign plus_sign = PlusSign::allowed;
  std::uint32_t max_number = 0xFFFFFFFFu;
};

// What the release tool takes as a release version. A release at 4294967295.0.0 would
// freeze every installation that takes it, since no release can then be newer; five
// digits are more than a version resource's 16-bit numbers need. Without '+' signs (and
// leading zeros) equal versions are equal texts, which can be compared with a version
// resource's.
inline constexpr VersionGrammar kPublishedVersionGrammar{LeadingZeros::refused, PlusSign::refused,
                                                         99999};

// Three parts split at every '.', empty parts included. Each part is at most one leading
// '+' (where the grammar allows it) followed by ASCII digits only, of a value of at most
// the grammar's maximum. Leading zeros, when refused, are looked for in the first
// character only, so "+01" passes.
[[nodiscard]] std::optional<VersionNumbers> parse_version(std::string_view text,
                                                          const VersionGrammar& grammar);

// The grammar with these leading zeros, '+' signs allowed, numbers up to 4294967295.
[[nodiscard]] inline std::optional<VersionNumbers> parse_version(
    std::string_view text, LeadingZeros zeros = LeadingZeros::refused) {
  return parse_version(text, VersionGrammar{.leading_zeros = zeros});
}

}  // namespace korvex
