// The update envelope turned into a checked release manifest.
#pragma once

#include <cstddef>
#include <string_view>

#include "errors/update_error.hpp"
#include "records/records.hpp"

namespace korvex {

// The largest manifest that an envelope may carry, in bytes.
inline constexpr std::size_t kMaxManifestSize = 8192;

// In this order: the envelope's status; payload and signature decoded from base64url; their
// sizes (a 64-byte signature, at most 8192 bytes of payload); the publisher key; the
// signature over the payload bytes; only then those bytes decoded as a Manifest, its rules,
// and whether `job_channel` accepts the release's channel.
[[nodiscard]] Result<Manifest> open_release(const Envelope& envelope, std::string_view job_channel);

// The same sequence with the publisher key read from `publisher_jwk` instead of the
// built-in key text: open_release is open_release_with_key(envelope, job_channel,
// PUBLISHER_JWK). The release tool checks releases for other keys through it.
[[nodiscard]] Result<Manifest> open_release_with_key(const Envelope& envelope,
                                                     std::string_view job_channel,
                                                     std::string_view publisher_jwk);

}  // namespace korvex
