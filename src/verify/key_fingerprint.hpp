// The fingerprint of a publisher key, by which people and tools tell keys apart: which
// key an updater is built with, and which one signs a release.
#pragma once

#include <string>

#include "verify/publisher_key.hpp"

namespace korvex {

// The JWK thumbprint of RFC 7638: the SHA-256 of {"crv":"P-256","kty":"EC","x":...,"y":...}
// with x and y in unpadded base64url, in lower-case hex (64 digits). Two texts of one key,
// whatever their members' order, spacing or further members, have the same fingerprint.
[[nodiscard]] std::string key_fingerprint(const PublisherKey& key);

// Its first 16 hex digits, the form shown to people.
[[nodiscard]] std::string short_key_fingerprint(const PublisherKey& key);

}  // namespace korvex
