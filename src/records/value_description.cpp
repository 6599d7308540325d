#include "records/value_description.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "platform/text.hpp"

namespace korvex::json {
namespace {

constexpr std::uint32_t kNotPrintableBounds[] = {
#include "records/internal/not_printable.inc"
};

void append_code_point_escape(std::string& out, char32_t cp) {
  char buffer[8];
  const auto [end, ec] =
      std::to_chars(std::begin(buffer), std::end(buffer), static_cast<std::uint32_t>(cp), 16);
  out += "\\u{";
  out.append(buffer, end);
  out += '}';
}

}  // namespace

std::string format_double(double value) {
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  // The scientific form of to_chars carries the shortest round-trip digits:
  // [-]d[.ddd]e(+|-)dd.
  std::array<char, 40> buffer;
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::scientific);
  const std::string_view scientific(buffer.data(), static_cast<std::size_t>(end - buffer.data()));

  const bool negative = scientific.front() == '-';
  const std::size_t e_at = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(negative ? 1 : 0, e_at - (negative ? 1 : 0))) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  const std::string_view exponent_text = scientific.substr(e_at + 1);
  std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), exponent);

  std::string out;
  if (negative) out += '-';
  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      const auto integer_digits = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= integer_digits) {
        out += digits;
        out.append(integer_digits - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, integer_digits);
        out += '.';
        out.append(digits, integer_digits);
      }
    }
    return out;
  }
  out += digits.front();
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += exponent < 0 ? "e-" : "e+";
  out += std::to_string(std::abs(exponent));
  return out;
}

bool is_printable(char32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return true;
  // An odd number of boundaries at or below the code point puts it in a run that is not
  // printable.
  const auto runs =
      std::ranges::upper_bound(kNotPrintableBounds, static_cast<std::uint32_t>(code_point));
  return (runs - std::begin(kNotPrintableBounds)) % 2 == 0;
}

std::string quote_for_description(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    // The text is valid UTF-8, so every sequence decodes.
    const char32_t cp = platform::next_utf8_code_point(text, i).value_or(U'\uFFFD');
    switch (cp) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (is_printable(cp)) {
          out.append(text, start, i - start);
        } else {
          append_code_point_escape(out, cp);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace korvex::json
