/*
 * Holds the checks on errors and bytes that the fuzz targets share. A broken property goes through
 * require to fail, which prints it and ends the process, so code after a require can rely on its
 * condition. check_error tests an error's text and position against the input and turns line and
 * column into a byte offset, which a target can pass on to check_error_needs_only_its_prefix.
 * Input quoted in a message goes through printable, so raw bytes do not reach the terminal.
 */
#include "fuzz_support.hpp"

#include <array>
#include <cstdio>

namespace korvex::fuzz {
namespace {

constexpr std::array<std::string_view, 20> kSyntaxKinds = {
    "EOF while parsing a list",
    "EOF while parsing an object",
    "EOF while parsing a string",
    "EOF while parsing a value",
    "expected `:`",
    "expected `,` or `]`",
    "expected `,` or `}`",
    "expected ident",
    "expected value",
    "invalid escape",
    "invalid number",
    "number out of range",
    "invalid unicode code point",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "key must be a string",
    "lone leading surrogate in hex escape",
    "trailing comma",
    "trailing characters",
    "unexpected end of hex escape",
    "recursion limit exceeded",
};

// Matched as prefixes, because the rest of such a text varies with the type, value or field
// concerned.
constexpr std::array<std::string_view, 6> kTemplatePrefixes = {
    "invalid type: ",  "invalid value: ", "invalid length ",
    "missing field `", "unknown field `", "duplicate field `",
};

}  // namespace

void fail(std::string_view what, std::string_view detail) {
  // The length is passed explicitly because a string_view need not end in a null character.
  std::fprintf(stderr, "\n*** property failed: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "*** %.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  std::fflush(stderr);
  __builtin_trap();
}

bool is_syntax_kind(std::string_view kind) {
  for (const auto known : kSyntaxKinds) {
    if (kind == known) return true;
  }
  return false;
}

bool is_known_kind(std::string_view kind) {
  if (is_syntax_kind(kind)) return true;
  for (const auto prefix : kTemplatePrefixes) {
    if (kind.starts_with(prefix)) return true;
  }
  return false;
}

std::size_t check_error(std::string_view input, const DecodeError& error) {
  const std::string where = error.text() + " for input " + printable(input.substr(0, 512));
  require(is_known_kind(error.kind), "error kind is not a known text", where);
  require(error.line >= 1, "error line is below 1", where);

  std::size_t line_start = 0;
  for (std::size_t line = 1; line < error.line; ++line) {
    const std::size_t line_feed = input.find('\n', line_start);
    require(line_feed != std::string_view::npos, "error line is beyond the input's lines", where);
    line_start = line_feed + 1;
  }
  // line_start is at most the input size, since it follows a line feed that was found, so the
  // subtraction cannot wrap.
  require(error.column <= input.size() - line_start, "error column runs past the end of the input",
          where);
  const std::size_t offset = line_start + error.column;
  require(input.substr(line_start, error.column).find('\n') == std::string_view::npos,
          "error column crosses a line feed: line and column name no single offset", where);

  const std::string expected_text = error.kind + " at line " + std::to_string(error.line) +
                                    " column " + std::to_string(error.column);
  require(error.text() == expected_text, "error text is not \"{kind} at line {} column {}\"",
          where);
  return offset;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t cp = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      cp = lead & 0x07;
    } else {
      return false;
    }
    // Must come before the loop, which reads length - 1 more bytes without looking at the end.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Indexed by sequence length: the smallest code point that needs that many bytes. The bytes C0
    // AF decode to 0x2F, below 0x80, and are refused as an overlong form.
    constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::string printable(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += c;
    } else if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      // Room for the backslash, the x, two digits and the closing null.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    }
  }
  return out + "\"";
}

}  // namespace korvex::fuzz
