// How a wrong value is written inside a decode error's text.
#pragma once

#include <string>
#include <string_view>

namespace korvex::json {

// The shortest decimal form that reads back as the same double: plain notation with a
// fraction always shown when the first significant digit's power of ten is from -5 to 15
// (1.5, 100.0, 0.00001), otherwise d.ddde+X or d.ddde-X (1e+16, 1.5e-7).
[[nodiscard]] std::string format_double(double value);

// Whether a code point is written as itself in a string description. Control, format,
// private-use, surrogate and unassigned code points, separators other than the space, and
// marks that extend the preceding character are not.
[[nodiscard]] bool is_printable(char32_t code_point);

// The valid UTF-8 text `text` between double quotes, with `"` and `\` escaped by a
// backslash, tab, carriage return, line feed and U+0000 as \t \r \n \0, and every other
// code point that is not printable as \u{hex}.
[[nodiscard]] std::string quote_for_description(std::string_view text);

}  // namespace korvex::json
