// The staged rollout rule: which installations a feed at a share below 100 % offers its
// release to. The kit asks it with the installation's random id; the tests and the release
// tool ask it the same way, so that everyone agrees on who is offered what.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvex {

// Installations fall into this many buckets per release; a percentage is 100 of them.
inline constexpr std::uint32_t kRolloutBuckets = 10000;

// The installation's bucket for one release, 0 to 9999: the first 8 bytes of the SHA-256
// of the id's bytes, one zero byte and the release version's bytes, read as an unsigned
// big-endian number, modulo 10000. `version` is the verified manifest's version text as
// it was signed ("2.4.0"). Another release gives the installation another bucket,
// so that the same installations are not always the first to get a release.
[[nodiscard]] std::uint32_t rollout_bucket(std::string_view installation_id,
                                           std::string_view version);

// Whether a feed at `percent` (0 to 100; above counts as 100) offers the release with
// `version` to the installation: when its bucket is below percent * 100. The same
// installation always gets the same answer for the same release and percentage, 0 offers
// it to none, 100 to all, and a larger percentage offers it to every installation that a
// smaller one did.
[[nodiscard]] bool rollout_offers(std::uint32_t percent, std::string_view installation_id,
                                  std::string_view version);

}  // namespace korvex
