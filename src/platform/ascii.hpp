// The ASCII rules of names and texts: the case of letters, and hex digits.
#pragma once

#include <string_view>

namespace korvex::platform {

// The digits of lower-case hexadecimal, by value.
inline constexpr char kLowerHexDigits[] = "0123456789abcdef";

// `c` with an ASCII capital letter made small; every other character as it is.
[[nodiscard]] constexpr wchar_t ascii_lower(wchar_t c) noexcept {
  return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Whether `a` and `b` differ at most in the case of ASCII letters.
[[nodiscard]] constexpr bool equal_ignoring_ascii_case(std::wstring_view a,
                                                       std::wstring_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Whether `text` begins with `prefix`, ASCII letters compared without regard to case.
[[nodiscard]] constexpr bool starts_with_ignoring_ascii_case(std::wstring_view text,
                                                             std::wstring_view prefix) noexcept {
  return text.size() >= prefix.size() &&
         equal_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace korvex::platform
