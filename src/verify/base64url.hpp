// Base64url (RFC 4648 section 5) without padding, decoded strictly: every byte string has
// exactly one accepted text, and any other text is refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"

namespace korvex {

// The messages of a refused text.
inline constexpr std::string_view kInvalidBase64url = "Invalid base64url encoding.";
inline constexpr std::string_view kNonCanonicalBase64url = "Non-canonical base64url encoding.";

// Decodes `text` into floor(6 * size / 8) bytes, allocated once. Refuses with
// kInvalidBase64url a length of 1 mod 4, any '=' (padding included), and any byte outside
// A-Z a-z 0-9 - _; refuses with kNonCanonicalBase64url a last character whose unused low
// bits are not zero. The checks run in that order.
[[nodiscard]] expected<std::vector<std::uint8_t>, std::string_view> decode_base64url(
    std::string_view text);

// The canonical text of `bytes`: no padding, unused low bits zero.
[[nodiscard]] std::string encode_base64url(std::span<const std::uint8_t> bytes);

}  // namespace korvex
