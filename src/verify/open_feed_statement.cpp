#include "verify/open_feed_statement.hpp"

#include <string>
#include <utility>

#include "verify/base64url.hpp"
#include "verify/manifest_rules.hpp"
#include "verify/open_release.hpp"
#include "verify/publisher_key.hpp"
#include "verify/release_signature.hpp"

namespace korvex {
namespace {

constexpr std::size_t kSignatureSize = 64;
constexpr std::string_view kInvalid = "Invalid feed statement: ";

unexpected<UpdateError> invalid(std::string message) {
  return fail(StatusCode::invalid_manifest, std::string(kInvalid) + std::move(message));
}

}  // namespace

Result<FeedStatement> open_feed_statement(const SignedStatement& signed_statement) {
  return open_feed_statement_with_key(signed_statement, PUBLISHER_JWK);
}

Result<FeedStatement> open_feed_statement_with_key(const SignedStatement& signed_statement,
                                                   std::string_view publisher_jwk) {
  const auto invalid_with = fail_with(StatusCode::invalid_manifest, std::string(kInvalid));
  KORVEX_TRY_ASSIGN_WITH(const auto payload, decode_base64url(signed_statement.payload),
                         invalid_with);
  KORVEX_TRY_ASSIGN_WITH(const auto signature, decode_base64url(signed_statement.signature),
                         invalid_with);
  if (signature.size() != kSignatureSize || payload.size() > kMaxManifestSize) {
    return invalid("unexpected signature or statement size.");
  }

  KORVEX_TRY_ASSIGN(const auto key, load_publisher_key_from(publisher_jwk));
  if (const auto verified = verify_release_signature(payload, signature, key); !verified) {
    return fail(verified.error().code,
                "Feed statement does not verify: " + verified.error().message);
  }

  // Only bytes that the publisher signed reach the JSON reader.
  const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  KORVEX_TRY_ASSIGN_WITH(FeedStatement statement, decode_feed_statement(text), invalid_with);
  if (statement.kind != kFeedStatementKind) {
    return invalid("its kind is " + statement.kind + ", not " + std::string(kFeedStatementKind) +
                   ".");
  }
  if (!is_valid_sha256_text(statement.envelope_sha256)) {
    return invalid("envelope_sha256 is not 64 lower-case hex digits.");
  }
  if (statement.notes_sha256 && !is_valid_sha256_text(*statement.notes_sha256)) {
    return invalid("notes_sha256 is not 64 lower-case hex digits.");
  }
  return statement;
}

}  // namespace korvex
