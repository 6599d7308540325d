// The update envelope turned into a checked release manifest.
#pragma once

#include <string_view>

#include "records/records.hpp"
#include "run/update_error.hpp"

namespace korvex {

// In this order: the envelope's status; payload and signature decoded from base64url; their
// sizes (a 64-byte signature, at most 8192 bytes of payload); the publisher key; the
// signature over the payload bytes; only then those bytes decoded as a Manifest, its rules,
// and whether `job_channel` accepts the release's channel.
[[nodiscard]] Expected<Manifest> open_release(const Envelope& envelope,
                                              std::string_view job_channel);

}  // namespace korvex
