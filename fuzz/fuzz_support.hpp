// Shared by the fuzz targets: property checks that stop the run, the checks every decode
// error must pass, and an independent UTF-8 validator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/json_decoder.hpp"

namespace korvex::fuzz {

// Prints what failed and traps, so that libFuzzer records the input as a crash.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

inline void require(bool condition, std::string_view what, std::string_view detail = {}) {
  if (!condition) fail(what, detail);
}

// The input as a string_view over libFuzzer's bytes.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Human-readable escaping of bytes for failure messages.
[[nodiscard]] std::string printable(std::string_view bytes);

// Whether `kind` is one of the fixed syntax error texts.
[[nodiscard]] bool is_syntax_kind(std::string_view kind);

// Whether `kind` is a syntax error text or one of the record and value error templates.
[[nodiscard]] bool is_known_kind(std::string_view kind);

// Every decode error: a known kind; line >= 1; walking the input to the start of line
// `line` and then `column` bytes on stays inside the input and crosses no line feed; the
// full text is "{kind} at line {line} column {column}". Returns the offset it implies.
std::size_t check_error(std::string_view input, const DecodeError& error);

// A syntax error found before the end of the input (at offset `offset`, which check_error
// returns) was decided by the bytes before that offset, except "number out of range",
// whose number ends at the first byte that cannot continue it. Such an error must come
// back unchanged when those bytes are followed by other ones.
template <class Decode>
void check_error_needs_only_its_prefix(std::string_view input, const DecodeError& error,
                                       std::size_t offset, Decode decode) {
  if (offset >= input.size() || !is_syntax_kind(error.kind) || error.kind == "number out of range")
    return;
  for (const std::string_view tail : {std::string_view("\"]}x"), std::string_view(" ,\n")}) {
    const std::string changed = std::string(input.substr(0, offset)) + std::string(tail);
    const auto again = decode(changed);
    require(!again.has_value() && again.error() == error,
            "a syntax error changed with the bytes after its position",
            error.text() + " against " + (again ? std::string("(decoded)") : again.error().text()) +
                " for " + printable(changed.substr(0, 512)));
  }
}

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view text);

}  // namespace korvex::fuzz
