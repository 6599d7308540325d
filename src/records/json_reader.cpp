#include "records/internal/json_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/text.hpp"
#include "records/value_description.hpp"

namespace korvex::json {
namespace {

constexpr char kEofValue[] = "EOF while parsing a value";
constexpr char kEofList[] = "EOF while parsing a list";
constexpr char kEofObject[] = "EOF while parsing an object";
constexpr char kEofString[] = "EOF while parsing a string";

// The bytes that end a run of raw string bytes: the quote, the backslash and the controls.
constexpr auto kEndsRawRun = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool is_whitespace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// For a number text that from_chars found out of range: whether it is too large (as
// opposed to too small). Only the power of ten of the first significant digit matters,
// and it is far from zero either way.
bool overflows(std::string_view number) noexcept {
  std::size_t i = number.front() == '-' ? 1 : 0;
  bool significant = false;
  std::int64_t power = 0;  // of the first significant digit
  std::size_t integer_end = i;
  while (integer_end < number.size() && is_digit(number[integer_end])) ++integer_end;
  for (; i < integer_end; ++i) {
    if (number[i] != '0') {
      significant = true;
      power = static_cast<std::int64_t>(integer_end - i) - 1;
      break;
    }
  }
  i = integer_end;
  if (i < number.size() && number[i] == '.') {
    std::int64_t place = 0;
    for (++i; i < number.size() && is_digit(number[i]); ++i) {
      --place;
      if (!significant && number[i] != '0') {
        significant = true;
        power = place;
      }
    }
  }
  if (!significant) return false;
  std::int64_t exponent = 0;
  if (i < number.size()) {  // at the e or E, which the grammar follows with a digit
    ++i;
    bool negative = false;
    if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
    constexpr std::int64_t kExponentCap = std::int64_t{1} << 40;  // far beyond any double
    for (; i < number.size(); ++i) {
      exponent = std::min(kExponentCap, exponent * 10 + (number[i] - '0'));
    }
    if (negative) exponent = -exponent;
  }
  return power + exponent > 0;
}

}  // namespace

std::string describe(const Number& number) {
  switch (number.type) {
    case Number::Type::unsigned_integer:
      return "integer `" + std::to_string(number.unsigned_value) + "`";
    case Number::Type::negative_integer:
      return "integer `" + std::to_string(number.signed_value) + "`";
    case Number::Type::floating: break;
  }
  return "floating point `" + format_double(number.floating_value) + "`";
}

void Reader::skip_whitespace() noexcept {
  while (pos_ < text_.size() && is_whitespace(text_[pos_])) ++pos_;
}

bool Reader::fail(std::string kind) {
  error_kind_ = std::move(kind);
  error_offset_ = pos_;
  return false;
}

bool Reader::fail_past(std::string kind) {
  ++pos_;
  return fail(std::move(kind));
}

DecodeError Reader::error() const {
  const std::string_view before = text_.substr(0, error_offset_);
  const std::size_t last_line_feed = before.rfind('\n');
  const std::size_t line_start = last_line_feed == std::string_view::npos ? 0 : last_line_feed + 1;
  return DecodeError{
      .kind = error_kind_,
      .line = 1 + static_cast<std::size_t>(std::ranges::count(before, '\n')),
      .column = error_offset_ - line_start,
  };
}

bool Reader::value_start() {
  skip_whitespace();
  if (at_end()) return fail(kEofValue);
  return true;
}

bool Reader::describe_found(std::string& out) {
  switch (peek()) {
    case '"':
      if (!read_string(scratch_)) return false;
      out = "string " + quote_for_description(scratch_);
      return true;
    case '[': out = "sequence"; return true;
    case '{': out = "map"; return true;
    case 't':
    case 'f':
    case 'n': {
      JsonValue literal;
      if (!read_literal(literal)) return false;
      if (const bool* b = std::get_if<bool>(&literal.value)) {
        out = *b ? "boolean `true`" : "boolean `false`";
      } else {
        out = "null";
      }
      return true;
    }
    default: break;
  }
  if (peek() == '-' || is_digit(peek())) {
    Number number;
    if (!read_number(number)) return false;
    out = describe(number);
    return true;
  }
  return fail_past("expected value");
}

bool Reader::fail_invalid_type(std::string_view expected) {
  std::string found;
  if (!describe_found(found)) return false;
  return fail("invalid type: " + found + ", expected " + std::string(expected));
}

bool Reader::read_hex4(std::uint32_t& out) {
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return fail(kEofString);
  }
  // All four characters are consumed before a bad one is reported.
  out = 0;
  bool valid = true;
  for (std::size_t k = 0; k < 4; ++k) {
    const int digit = hex_value(text_[pos_ + k]);
    valid = valid && digit >= 0;
    out = (out << 4) | static_cast<std::uint32_t>(digit & 0xF);
  }
  pos_ += 4;
  if (!valid) return fail("invalid escape");
  return true;
}

// After the backslash.
bool Reader::read_escape(std::string& out) {
  if (at_end()) return fail(kEofString);
  const char c = text_[pos_++];
  switch (c) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return fail("invalid escape");
  }
  std::uint32_t cp = 0;
  if (!read_hex4(cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    // A high surrogate must be followed at once by the escaped low one.
    for (const char expected : {'\\', 'u'}) {
      if (at_end()) return fail(kEofString);
      if (peek() != expected) return fail_past("unexpected end of hex escape");
      ++pos_;
    }
    std::uint32_t low = 0;
    if (!read_hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  platform::append_utf8(out, static_cast<char32_t>(cp));
  return true;
}

bool Reader::read_string(std::string& out) {
  out.clear();
  ++pos_;  // the opening quote
  // Escapes always produce well-formed UTF-8, so only a string with raw non-ASCII bytes
  // needs the check at its end.
  bool raw_non_ascii = false;
  for (;;) {
    const char* const begin = text_.data() + pos_;
    const char* const end = text_.data() + text_.size();
    const char* p = begin;
    unsigned char high_bits = 0;
    while (p != end && !kEndsRawRun[static_cast<unsigned char>(*p)]) {
      high_bits |= static_cast<unsigned char>(*p);
      ++p;
    }
    raw_non_ascii = raw_non_ascii || (high_bits & 0x80) != 0;
    out.append(begin, static_cast<std::size_t>(p - begin));
    pos_ += static_cast<std::size_t>(p - begin);
    if (at_end()) return fail(kEofString);
    const char c = text_[pos_++];
    if (c == '"') break;
    if (c != '\\') return fail("control character (\\u0000-\\u001F) found while parsing a string");
    if (!read_escape(out)) return false;
  }
  if (raw_non_ascii && !platform::is_valid_utf8(out)) return fail("invalid unicode code point");
  return true;
}

bool Reader::read_number(Number& out) {
  const std::size_t start = pos_;
  const bool negative = peek() == '-';
  if (negative) ++pos_;

  // Integer part; its value is kept while it fits in 64 bits.
  if (at_end()) return fail(kEofValue);
  std::uint64_t magnitude = 0;
  bool fits = true;
  if (peek() == '0') {
    ++pos_;
    if (!at_end() && is_digit(peek())) return fail_past("invalid number");
  } else if (is_digit(peek())) {
    while (!at_end() && is_digit(peek())) {
      const auto digit = static_cast<std::uint64_t>(peek() - '0');
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) fits = false;
      if (fits) magnitude = magnitude * 10 + digit;
      ++pos_;
    }
  } else {
    return fail_past("invalid number");
  }

  bool floating = false;
  if (!at_end() && peek() == '.') {
    floating = true;
    ++pos_;
    if (at_end()) return fail(kEofValue);
    if (!is_digit(peek())) return fail_past("invalid number");
    while (!at_end() && is_digit(peek())) ++pos_;
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    floating = true;
    ++pos_;
    if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
    if (at_end()) return fail(kEofValue);
    if (!is_digit(peek())) return fail_past("invalid number");
    while (!at_end() && is_digit(peek())) ++pos_;
  }

  if (!floating && fits) {
    constexpr std::uint64_t kMostNegative = std::uint64_t{1} << 63;
    if (!negative) {
      out = Number{.type = Number::Type::unsigned_integer, .unsigned_value = magnitude};
      return true;
    }
    // -0 is a double: there is no negative zero among the integers.
    if (magnitude != 0 && magnitude <= kMostNegative) {
      const auto value = magnitude == kMostNegative ? std::numeric_limits<std::int64_t>::min()
                                                    : -static_cast<std::int64_t>(magnitude);
      out = Number{.type = Number::Type::negative_integer, .signed_value = value};
      return true;
    }
  }

  // The text has been checked against the grammar, which from_chars accepts as it is.
  const std::string_view number = text_.substr(start, pos_ - start);
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec == std::errc::result_out_of_range) {
    if (overflows(number)) return fail("number out of range");
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc{} || std::isinf(value)) {
    return fail("number out of range");
  }
  out = Number{.type = Number::Type::floating, .floating_value = value};
  return true;
}

bool Reader::read_literal(JsonValue& out) {
  std::string_view word;
  switch (peek()) {
    case 't':
      word = "true";
      out.value = true;
      break;
    case 'f':
      word = "false";
      out.value = false;
      break;
    default:
      word = "null";
      out.value = nullptr;
      break;
  }
  ++pos_;
  for (const char letter : word.substr(1)) {
    if (at_end()) return fail(kEofValue);
    if (peek() != letter) return fail_past("expected ident");
    ++pos_;
  }
  return true;
}

bool Reader::read_value(JsonValue* out) {
  if (!value_start()) return false;
  const char c = peek();
  switch (c) {
    case '"':
      if (out == nullptr) return read_string(scratch_);
      out->value.emplace<std::string>();
      return read_string(std::get<std::string>(out->value));
    case '[': return read_array(out);
    case '{': return read_object(out);
    case 't':
    case 'f':
    case 'n': {
      JsonValue literal;
      if (!read_literal(literal)) return false;
      if (out != nullptr) *out = std::move(literal);
      return true;
    }
    default: break;
  }
  if (c == '-' || is_digit(c)) {
    Number number;
    if (!read_number(number)) return false;
    if (out == nullptr) return true;
    switch (number.type) {
      case Number::Type::unsigned_integer: out->value = number.unsigned_value; break;
      case Number::Type::negative_integer: out->value = number.signed_value; break;
      case Number::Type::floating: out->value = number.floating_value; break;
    }
    return true;
  }
  return fail_past("expected value");
}

bool Reader::read_array(JsonValue* out) {
  if (!open_container()) return false;
  JsonArray elements;
  bool ended = false;
  if (!array_first(ended)) return false;
  while (!ended) {
    JsonValue* element = nullptr;
    if (out != nullptr) element = &elements.emplace_back();
    if (!read_value(element)) return false;
    if (!array_next(ended)) return false;
  }
  close_container();
  if (out != nullptr) out->value = std::move(elements);
  return true;
}

bool Reader::read_object(JsonValue* out) {
  if (!open_container()) return false;
  std::vector<JsonObject::Member> members;
  bool ended = false;
  if (!object_first(ended)) return false;
  while (!ended) {
    if (out == nullptr) {
      if (!read_key(scratch_) || !read_colon() || !read_value(nullptr)) return false;
    } else {
      auto& member = members.emplace_back();
      if (!read_key(member.first) || !read_colon() || !read_value(&member.second)) return false;
    }
    if (!object_next(ended)) return false;
  }
  close_container();
  if (out != nullptr) out->value = JsonObject(std::move(members));
  return true;
}

bool Reader::finish() {
  skip_whitespace();
  if (!at_end()) return fail_past("trailing characters");
  return true;
}

bool Reader::open_container() {
  if (depth_ + 1 >= kNestingLimit) return fail_past("recursion limit exceeded");
  ++depth_;
  ++pos_;
  return true;
}

bool Reader::array_first(bool& ended) {
  skip_whitespace();
  if (at_end()) return fail(kEofList);
  ended = peek() == ']';
  if (ended) ++pos_;
  return true;
}

bool Reader::array_next(bool& ended) {
  skip_whitespace();
  if (at_end()) return fail(kEofList);
  const char c = peek();
  if (c == ']') {
    ++pos_;
    ended = true;
    return true;
  }
  if (c != ',') return fail_past("expected `,` or `]`");
  ++pos_;
  skip_whitespace();
  if (at_end()) return fail(kEofValue);
  if (peek() == ']') return fail_past("trailing comma");
  return true;
}

bool Reader::array_close_after_last() {
  skip_whitespace();
  if (at_end()) return fail(kEofList);
  const char c = peek();
  if (c == ']') {
    ++pos_;
    return true;
  }
  if (c == ',') {
    ++pos_;
    skip_whitespace();
    if (at_end()) return fail("trailing characters");
    if (peek() == ']') return fail_past("trailing comma");
  }
  return fail_past("trailing characters");
}

bool Reader::object_first(bool& ended) {
  skip_whitespace();
  if (at_end()) return fail(kEofObject);
  ended = peek() == '}';
  if (ended) ++pos_;
  return true;
}

bool Reader::object_next(bool& ended) {
  skip_whitespace();
  if (at_end()) return fail(kEofObject);
  const char c = peek();
  if (c == '}') {
    ++pos_;
    ended = true;
    return true;
  }
  if (c != ',') return fail_past("expected `,` or `}`");
  ++pos_;
  skip_whitespace();
  if (at_end()) return fail(kEofValue);
  if (peek() == '}') return fail_past("trailing comma");
  return true;
}

bool Reader::read_key(std::string& out) {
  if (peek() != '"') return fail_past("key must be a string");
  return read_string(out);
}

bool Reader::read_colon() {
  skip_whitespace();
  if (at_end()) return fail(kEofObject);
  if (peek() != ':') return fail_past("expected `:`");
  ++pos_;
  return true;
}

}  // namespace korvex::json
