#include "verify/manifest_rules.hpp"

#include <cstdint>

#include "verify/release_names.hpp"
#include "verify/release_version.hpp"

namespace korvex {
namespace {

constexpr std::string_view kHttps = "https://";
constexpr std::uint64_t kMaxReleaseSize = 2147483648u;  // 2 GiB
constexpr std::size_t kMaxPublishedAtLength = 40;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f'); }

// The authority runs from after the scheme to the first '/', '?' or '#'; the rest of
// the URL is not examined.
bool has_valid_authority(std::string_view url) {
  const std::string_view rest = url.substr(kHttps.size());
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  return !authority.empty() && authority.find_first_of("@ \t\n\f\r") == std::string_view::npos;
}

bool is_valid_published_at(std::string_view text) {
  return !text.empty() && text.size() <= kMaxPublishedAtLength && text.back() == 'Z';
}

}  // namespace

bool is_valid_sha256_text(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!is_lower_hex_digit(c)) return false;
  }
  return true;
}

Status check_manifest(const Manifest& manifest) {
  if (manifest.schema != kManifestSchema ||
      (manifest.channel != kStableChannel && manifest.channel != kBetaChannel) ||
      manifest.platform != kReleasePlatform) {
    return fail(StatusCode::invalid_manifest,
                "Release channel or platform does not match this updater.");
  }
  if (!parse_version(manifest.version)) {
    return fail(StatusCode::invalid_manifest, "Release version is invalid.");
  }
  if (manifest.size < 1 || manifest.size > kMaxReleaseSize ||
      !is_valid_sha256_text(manifest.sha256)) {
    return fail(StatusCode::invalid_manifest, "Release size or SHA-256 is invalid.");
  }
  if (!manifest.url.starts_with(kHttps)) {
    return fail(StatusCode::invalid_manifest, "Release URL must use HTTPS.");
  }
  if (!has_valid_authority(manifest.url) || !is_valid_published_at(manifest.published_at)) {
    return fail(StatusCode::invalid_manifest, "Release URL or publication time is invalid.");
  }
  return {};
}

bool channel_accepts(std::string_view job_channel, std::string_view release_channel) {
  if (job_channel == kStableChannel) return release_channel == kStableChannel;
  if (job_channel == kBetaChannel) {
    return release_channel == kStableChannel || release_channel == kBetaChannel;
  }
  return false;
}

}  // namespace korvex
