// The rules a decoded release manifest must satisfy, and which release channels a job
// accepts.
#pragma once

#include <string_view>

#include "errors/update_error.hpp"
#include "records/records.hpp"

namespace korvex {

// Tests schema, channel and platform; version; size and sha256; the URL's scheme; its
// authority; published_at, in that order. The first rule broken gives its message, always
// with invalid_manifest.
[[nodiscard]] Status check_manifest(const Manifest& manifest);

// A SHA-256 as the records write it: 64 lower-case hex digits.
[[nodiscard]] bool is_valid_sha256_text(std::string_view text);

// A stable job accepts only stable releases, a beta job stable and beta ones, any other
// job channel none.
[[nodiscard]] bool channel_accepts(std::string_view job_channel, std::string_view release_channel);

}  // namespace korvex
