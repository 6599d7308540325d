#include "verify/open_release.hpp"

#include <string>
#include <utility>

#include "records/json_decoder.hpp"
#include "verify/base64url.hpp"
#include "verify/manifest_rules.hpp"
#include "verify/publisher_key.hpp"
#include "verify/release_names.hpp"
#include "verify/release_signature.hpp"

namespace korvex {
namespace {

constexpr std::size_t kSignatureSize = 64;

}  // namespace

Result<Manifest> open_release(const Envelope& envelope, std::string_view job_channel) {
  return open_release_with_key(envelope, job_channel, PUBLISHER_JWK);
}

Result<Manifest> open_release_with_key(const Envelope& envelope, std::string_view job_channel,
                                       std::string_view publisher_jwk) {
  if (envelope.status != kReleaseAvailable) {
    return fail(StatusCode::invalid_manifest, "No available release in update envelope.");
  }
  KORVEX_TRY_ASSIGN_WITH(const auto payload, decode_base64url(envelope.payload),
                         fail_with(StatusCode::invalid_manifest));
  KORVEX_TRY_ASSIGN_WITH(const auto signature, decode_base64url(envelope.signature),
                         fail_with(StatusCode::invalid_manifest));
  if (signature.size() != kSignatureSize || payload.size() > kMaxManifestSize) {
    return fail(StatusCode::invalid_manifest, "Unexpected release signature or manifest size.");
  }

  KORVEX_TRY_ASSIGN(const auto key, load_publisher_key_from(publisher_jwk));
  KORVEX_TRY(verify_release_signature(payload, signature, key));

  // Only bytes that the publisher signed reach the JSON reader.
  const std::string_view manifest_text(reinterpret_cast<const char*>(payload.data()),
                                       payload.size());
  KORVEX_TRY_ASSIGN_WITH(Manifest manifest, decode_record<Manifest>(manifest_text),
                         fail_with(StatusCode::invalid_manifest));
  KORVEX_TRY(check_manifest(manifest));
  if (!channel_accepts(job_channel, manifest.channel)) {
    return fail(StatusCode::invalid_job, "Beta updates require explicit opt-in.");
  }
  return manifest;
}

}  // namespace korvex
