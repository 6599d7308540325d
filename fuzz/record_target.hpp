// The body shared by the record fuzz targets: decode the input as a record and check what
// must hold for any input.
#pragma once

#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "json_text.hpp"
#include "records/json_decoder.hpp"

namespace korvex::fuzz {

// On failure: the error passes check_error and check_error_needs_only_its_prefix, and a syntax
// error (other than "trailing characters", which a record's array form also raises for an extra
// element) is the very error that the generic value decoder reports for the same text, since both
// meet the same first problem in text order.
//
// On success: the text is valid JSON for the generic decoder too, and the record holds
// what that value holds; rendered again in several equivalent forms, the text decodes to
// an equal record. Returns whether the input decoded.
// Where a record or value error stands: just past the `}` for a missing member, past the
// `]` for a short array form, past the key's closing quote and white space for an unknown
// or repeated member, at the `[` or `{` of an array or object found where a scalar was
// expected, and just past the string, literal or number that was found otherwise; an
// integer is described by the very digits of its text.
inline void check_record_error_position(std::string_view input, const DecodeError& error,
                                        std::size_t offset) {
  const std::string_view before = input.substr(0, offset);
  const std::string& kind = error.kind;
  const std::string where = error.text() + " for input " + printable(input.substr(0, 512));
  const auto ends_with = [&](std::string_view text) { return before.ends_with(text); };
  if (kind.starts_with("missing field `")) {
    require(ends_with("}"), "a missing member is not reported just past the closing brace", where);
  } else if (kind.starts_with("invalid length ")) {
    require(ends_with("]"), "a short array form is not reported just past its closing bracket",
            where);
  } else if (kind.starts_with("unknown field `") || kind.starts_with("duplicate field `")) {
    const std::size_t last = before.find_last_not_of(" \t\n\r");
    require(last != std::string_view::npos && before[last] == '"',
            "an unknown or repeated member is not reported past its key and white space", where);
  } else if (kind.starts_with("invalid type: sequence, expected ")) {
    require(offset < input.size() && input[offset] == '[',
            "an array found is not reported at its bracket", where);
  } else if (kind.starts_with("invalid type: map, expected ")) {
    require(offset < input.size() && input[offset] == '{',
            "an object found is not reported at its brace", where);
  } else if (kind.starts_with("invalid type: null, expected ")) {
    require(ends_with("null"), "a null found is not reported just past it", where);
  } else if (kind.starts_with("invalid type: boolean `true`, expected ")) {
    require(ends_with("true"), "a true found is not reported just past it", where);
  } else if (kind.starts_with("invalid type: boolean `false`, expected ")) {
    require(ends_with("false"), "a false found is not reported just past it", where);
  } else if (kind.starts_with("invalid type: string ")) {
    require(ends_with("\""), "a string found is not reported just past its closing quote", where);
  } else if (kind.starts_with("invalid type: floating point `")) {
    require(!before.empty() && before.back() >= '0' && before.back() <= '9',
            "a double found is not reported just past its last digit", where);
  } else if (kind.starts_with("invalid type: integer `") ||
             kind.starts_with("invalid value: integer `")) {
    const std::size_t open = kind.find('`');
    const std::size_t close = kind.find('`', open + 1);
    const std::string_view described = std::string_view(kind).substr(open + 1, close - open - 1);
    const std::size_t start = before.find_last_not_of("0123456789-");
    const std::string_view token = before.substr(start == std::string_view::npos ? 0 : start + 1);
    require(token == described,
            "an integer found is not described by its digits or not reported just past it", where);
  }
}

template <class Record>
bool check_record_input(std::string_view input, Record* decoded_out = nullptr) {
  const auto decoded = decode_record<Record>(input);
  const auto value = decode_json_value(input);
  if (!decoded) {
    const DecodeError& error = decoded.error();
    const std::size_t offset = check_error(input, error);
    check_error_needs_only_its_prefix(
        input, error, offset, [](std::string_view text) { return decode_record<Record>(text); });
    check_record_error_position(input, error, offset);
    if (is_syntax_kind(error.kind) && error.kind != "trailing characters") {
      require(!value.has_value(), "a record syntax error where the generic value decodes",
              error.text());
      require(value.error() == error,
              "a record syntax error differs from the generic value's error",
              error.text() + " against " + value.error().text());
    }
    return false;
  }
  require(value.has_value(), "a record decoded from text that is not valid JSON",
          value ? std::string() : value.error().text());
  check_record_matches_value(*decoded, *value);

  const Style styles[] = {
      {},
      {.escape_all = true, .spaced = true, .array_form = true},
      {.escape_all = true,
       .spaced = true,
       .reversed = true,
       .omit_defaults = true,
       .extra_members = true},
      {.array_form = true, .omit_defaults = true},
      {.reversed = true, .extra_members = true},
  };
  for (const Style& style : styles) {
    const std::string text = render_record(*decoded, style);
    const auto again = decode_record<Record>(text);
    require(again.has_value(), "a re-rendered record does not decode",
            (again ? std::string() : again.error().text()) + " for " + printable(text));
    require(*again == *decoded, "a re-rendered record decodes to another record", printable(text));
  }
  if (decoded_out != nullptr) *decoded_out = *decoded;
  return true;
}

}  // namespace korvex::fuzz
