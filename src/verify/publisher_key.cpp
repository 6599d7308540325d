#include "verify/publisher_key.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

#include "records/json_decoder.hpp"
#include "verify/base64url.hpp"

// Defines kPublisherJwkRecord: a marker, the configured key file's bytes and a terminating
// NUL.
#include "publisher_jwk.inc"

namespace korvex {

const std::string_view PUBLISHER_JWK(kPublisherJwkRecord + kPublisherJwkMarkerSize,
                                     sizeof kPublisherJwkRecord - kPublisherJwkMarkerSize - 1);

Result<PublisherKey> load_publisher_key() { return load_publisher_key_from(PUBLISHER_JWK); }

Result<PublisherKey> load_publisher_key_from(std::string_view jwk_text) {
  KORVEX_TRY_ASSIGN_WITH(const PublicJwk jwk, decode_record<PublicJwk>(jwk_text),
                         fail_with(StatusCode::invalid_key));
  if (jwk.kty != "EC" || jwk.crv != "P-256") {
    return fail(StatusCode::invalid_key, "Unsupported publisher verification key.");
  }
  KORVEX_TRY_ASSIGN_WITH(const auto x, decode_base64url(jwk.x), fail_with(StatusCode::invalid_key));
  KORVEX_TRY_ASSIGN_WITH(const auto y, decode_base64url(jwk.y), fail_with(StatusCode::invalid_key));
  PublisherKey key;
  if (x.size() != key.x.size() || y.size() != key.y.size()) {
    return fail(StatusCode::invalid_key, "Incorrect publisher key length.");
  }
  std::ranges::copy(x, key.x.begin());
  std::ranges::copy(y, key.y.begin());
  return key;
}

}  // namespace korvex
