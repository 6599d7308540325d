#include "verify/open_feed_statement.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "verify/base64url.hpp"
#include "verify/open_release.hpp"
#include "verify/publisher_key.hpp"
#include "verify/release_signature.hpp"

namespace korvex {
namespace {

constexpr std::size_t kSignatureSize = 64;
constexpr std::size_t kSha256HexSize = 64;

bool is_lower_hex(std::string_view text) {
  return std::ranges::all_of(
      text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

unexpected<UpdateError> invalid(std::string message) {
  return fail(StatusCode::invalid_manifest, "Invalid feed statement: " + std::move(message));
}

}  // namespace

Result<FeedStatement> open_feed_statement(const SignedStatement& signed_statement) {
  return open_feed_statement_with_key(signed_statement, PUBLISHER_JWK);
}

Result<FeedStatement> open_feed_statement_with_key(const SignedStatement& signed_statement,
                                                   std::string_view publisher_jwk) {
  const auto payload = decode_base64url(signed_statement.payload);
  if (!payload) return invalid(std::string(payload.error()));
  const auto signature = decode_base64url(signed_statement.signature);
  if (!signature) return invalid(std::string(signature.error()));
  if (signature->size() != kSignatureSize || payload->size() > kMaxManifestSize) {
    return invalid("unexpected signature or statement size.");
  }

  KORVEX_TRY_ASSIGN(const auto key, load_publisher_key_from(publisher_jwk));
  if (const auto verified = verify_release_signature(*payload, *signature, key); !verified) {
    return fail(verified.error().code,
                "Feed statement does not verify: " + verified.error().message);
  }

  // Only bytes that the publisher signed reach the JSON reader.
  const std::string_view text(reinterpret_cast<const char*>(payload->data()), payload->size());
  auto statement = decode_feed_statement(text);
  if (!statement) return invalid(statement.error().text());
  if (statement->kind != kFeedStatementKind) {
    return invalid("its kind is " + statement->kind + ", not " + std::string(kFeedStatementKind) +
                   ".");
  }
  if (statement->envelope_sha256.size() != kSha256HexSize ||
      !is_lower_hex(statement->envelope_sha256)) {
    return invalid("envelope_sha256 is not 64 lower-case hex digits.");
  }
  if (statement->notes_sha256 && (statement->notes_sha256->size() != kSha256HexSize ||
                                  !is_lower_hex(*statement->notes_sha256))) {
    return invalid("notes_sha256 is not 64 lower-case hex digits.");
  }
  return std::move(*statement);
}

}  // namespace korvex
