// Conversions between the UTF-8 text the updater speaks and the system's UTF-16 strings.
// A wide string holds UTF-16 code units, one per wchar_t, on every platform.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvex::platform {

// The bytes of a text, as hashing, encoding and writing take them.
[[nodiscard]] inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Appends one code point (at most U+10FFFF) as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// Decodes the UTF-8 sequence at `text[i]` (i < text.size()) and advances `i` past it. An
// ill-formed sequence gives nothing, and `i` moves past its longest part that could begin
// a well-formed sequence (at least one byte), so that it counts once.
[[nodiscard]] std::optional<char32_t> next_utf8_code_point(std::string_view text,
                                                           std::size_t& i) noexcept;

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing
// above U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

// UTF-8 to UTF-16. Valid UTF-8 converts exactly; an ill-formed sequence becomes U+FFFD.
[[nodiscard]] std::wstring widen(std::string_view utf8);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
[[nodiscard]] std::string narrow_lossy(std::wstring_view utf16);

// UTF-16 to UTF-8, or nothing when the string holds an unpaired surrogate.
[[nodiscard]] std::optional<std::string> narrow_exact(std::wstring_view utf16);

}  // namespace korvex::platform
