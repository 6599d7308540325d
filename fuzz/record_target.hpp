// The body shared by the record fuzz targets: decode the input as a record and check what
// must hold for any input.
#pragma once

#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "json_text.hpp"
#include "records/json_decoder.hpp"

namespace korvex::fuzz {

// On failure: the error passes check_error and check_error_needs_only_its_prefix, and a syntax error (other than "trailing
// characters", which a record's array form also raises for an extra element) is the very
// error that the generic value decoder reports for the same text, since both meet the same
// first problem in text order.
//
// On success: the text is valid JSON for the generic decoder too, and the record holds
// what that value holds; rendered again in several equivalent forms, the text decodes to
// an equal record. Returns whether the input decoded.
template <class Record>
bool check_record_input(std::string_view input, Record* decoded_out = nullptr) {
  const auto decoded = decode_record<Record>(input);
  const auto value = decode_json_value(input);
  if (!decoded) {
    const DecodeError& error = decoded.error();
    const std::size_t offset = check_error(input, error);
    check_error_needs_only_its_prefix(input, error, offset, [](std::string_view text) { return decode_record<Record>(text); });
    if (is_syntax_kind(error.kind) && error.kind != "trailing characters") {
      require(!value.has_value(), "a record syntax error where the generic value decodes", error.text());
      require(value.error() == error, "a record syntax error differs from the generic value's error",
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
      {.escape_all = true, .spaced = true, .reversed = true, .omit_defaults = true, .extra_members = true},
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
