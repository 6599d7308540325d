// The byte-level reader under the record decoders and the generic value: white space,
// strings, numbers, literals, the punctuation of arrays and objects, the nesting limit,
// and the error texts with the offset where decoding stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/decode_error.hpp"
#include "records/json_value.hpp"

namespace korvex::json {

// Opening a container while this many are open fails, so at most 127 can be nested.
inline constexpr std::size_t kNestingLimit = 128;

struct Number {
  enum class Type { unsigned_integer, negative_integer, floating };
  Type type = Type::unsigned_integer;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double floating_value = 0;
};

// "integer `{}`" or "floating point `{}`", as a wrong number is described.
[[nodiscard]] std::string describe(const Number& number);

// Every operation that can fail returns false after recording the error; the caller then
// stops and passes the false up. Nothing is read after the first error.
class Reader {
 public:
  explicit Reader(std::string_view text) noexcept : text_(text) {}

  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  [[nodiscard]] bool at_end() const noexcept { return pos_ == text_.size(); }
  // The offset of the next byte, and the whole input: a caller that must keep a value's
  // text exactly as it stands takes it from between two offsets.
  [[nodiscard]] std::size_t offset() const noexcept { return pos_; }
  [[nodiscard]] std::string_view text() const noexcept { return text_; }
  // The next byte; only when not at_end().
  [[nodiscard]] char peek() const noexcept { return text_[pos_]; }
  void skip_whitespace() noexcept;

  // Records `kind` as the error, positioned at the current offset; returns false.
  bool fail(std::string kind);
  // Consumes the byte at which the error was found, then fails: syntax errors stand just
  // past the offending byte.
  bool fail_past(std::string kind);
  // The recorded error, its line and column counted from the input.
  [[nodiscard]] DecodeError error() const;

  // Skips white space; at the end of the input fails with "EOF while parsing a value".
  [[nodiscard]] bool value_start();
  // At any byte after value_start(): reads a string, number or literal, or looks at an
  // array or object without entering it, and fails with
  // "invalid type: {description}, expected {expected}".
  bool fail_invalid_type(std::string_view expected);

  // At a double quote: the string's text, escapes resolved, into `out`.
  [[nodiscard]] bool read_string(std::string& out);
  // At a `-` or digit.
  [[nodiscard]] bool read_number(Number& out);
  // At `t`, `f` or `n`: the literal, its value in `out` (null gives a null JsonValue).
  [[nodiscard]] bool read_literal(JsonValue& out);

  // Any value, white space before it skipped. With a null `out` the value is checked and
  // dropped, as for the members that a record skips.
  [[nodiscard]] bool read_value(JsonValue* out);

  // Skips white space, then fails with "trailing characters" if anything remains.
  [[nodiscard]] bool finish();

  // Containers. open_container consumes the `[` or `{` that the caller found and enters a
  // nesting level; close_container leaves it (the closing byte has been consumed already).
  [[nodiscard]] bool open_container();
  void close_container() noexcept { --depth_; }

  // After `[`: sets `ended` and consumes the `]` if the array is empty.
  [[nodiscard]] bool array_first(bool& ended);
  // After an element: consumes `]` (setting `ended`) or `,`; after a `,` the next element
  // must follow.
  [[nodiscard]] bool array_next(bool& ended);
  // After the last element a record's array form may hold: only `]` may follow.
  [[nodiscard]] bool array_close_after_last();

  // After `{`: sets `ended` and consumes the `}` if the object is empty.
  [[nodiscard]] bool object_first(bool& ended);
  // After a member: consumes `}` (setting `ended`) or `,`; after a `,` a key must follow.
  [[nodiscard]] bool object_next(bool& ended);
  // Where a key is expected (white space skipped, input not at its end).
  [[nodiscard]] bool read_key(std::string& out);
  // After a key: white space, then the `:`.
  [[nodiscard]] bool read_colon();

 private:
  bool read_hex4(std::uint32_t& out);
  bool read_escape(std::string& out);
  bool read_array(JsonValue* out);
  bool read_object(JsonValue* out);
  bool describe_found(std::string& out);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::string error_kind_;
  std::size_t error_offset_ = 0;
  // Holds strings that are checked but not kept: skipped members and described values.
  std::string scratch_;
};

}  // namespace korvex::json
