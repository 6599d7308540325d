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

// Decodes one UTF-8 sequence at `i`, advancing it; ill-formed input yields U+FFFD for
// the longest invalid prefix.
char32_t next_utf8(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return kReplacement;
  }
  ++i;
  for (std::size_t k = 1; k < len; ++k) {
    if (i >= s.size() || byte(i) < lo || byte(i) > hi) return kReplacement;
    cp = (cp << 6) | (byte(i) & 0x3F);
    lo = 0x80, hi = 0xBF;
    ++i;
  }
  return cp;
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
  for (std::size_t i = 0; i < utf8.size();) append_utf16(out, next_utf8(utf8, i));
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
