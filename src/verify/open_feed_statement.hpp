// The feed statement beside an envelope turned into a checked statement: the same steps
// and scheme as the release manifest's (open_release.hpp).
#pragma once

#include <string_view>

#include "errors/update_error.hpp"
#include "records/feed_statement.hpp"

namespace korvex {

// In this order: payload and signature decoded from base64url; their sizes (a 64-byte
// signature, at most kMaxManifestSize bytes of payload); the publisher key from
// `publisher_jwk`; the signature over the payload bytes ("Feed statement does not verify: "
// and the signature check's message); only then those bytes decoded as a FeedStatement, whose
// `kind` must be kFeedStatementKind and whose `envelope_sha256` (and `notes_sha256`, when
// there is one) must be 64 lower-case hex digits. Failures carry verification_failed for the
// signature, invalid_manifest else.
[[nodiscard]] Result<FeedStatement> open_feed_statement_with_key(
    const SignedStatement& signed_statement, std::string_view publisher_jwk);

// The same with the built-in key.
[[nodiscard]] Result<FeedStatement> open_feed_statement(const SignedStatement& signed_statement);

}  // namespace korvex
