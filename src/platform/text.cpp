#include "platform/text.hpp"

#include <cstdint>

namespace korvex::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_utf16(std::wstring& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<wchar_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Decodes one UTF-16 code point at `i`, advancing it; an unpaired surrogate is returned
// as itself so that callers can tell.
char32_t next_utf16(std::wstring_view s, std::size_t& i) {
  const char32_t u = static_cast<char16_t>(s[i++]);
  if (u >= 0xD800 && u <= 0xDBFF && i < s.size()) {
    const char32_t v = static_cast<char16_t>(s[i]);
    if (v >= 0xDC00 && v <= 0xDFFF) {
      ++i;
      return 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
    }
  }
  return u;
}

bool is_surrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

}  // namespace

std::optional<char32_t> next_utf8_code_point(std::string_view text, std::size_t& i) noexcept {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i++);
  if (lead < 0x80) return lead;
  std::size_t length = 0;
  char32_t cp = 0;
  // The range of the byte after the lead; every later one is 0x80 to 0xBF.
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return std::nullopt;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i >= text.size() || byte(i) < low || byte(i) > high) return std::nullopt;
    cp = (cp << 6) | (byte(i) & 0x3F);
    low = 0x80, high = 0xBF;
    ++i;
  }
  return cp;
}

bool is_valid_utf8(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();) {
    if (!next_utf8_code_point(text, i)) return false;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::wstring widen(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    append_utf16(out, next_utf8_code_point(utf8, i).value_or(kReplacement));
  }
  return out;
}

std::string narrow_lossy(std::wstring_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size();) {
    const char32_t cp = next_utf16(utf16, i);
    append_utf8(out, is_surrogate(cp) ? kReplacement : cp);
  }
  return out;
}

std::optional<std::string> narrow_exact(std::wstring_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size();) {
    const char32_t cp = next_utf16(utf16, i);
    if (is_surrogate(cp)) return std::nullopt;
    append_utf8(out, cp);
  }
  return out;
}

}  // namespace korvex::platform
