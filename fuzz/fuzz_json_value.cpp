// Fuzz target: the generic value decoder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "json_text.hpp"
#include "records/json_decoder.hpp"

using namespace korvex;
using namespace korvex::fuzz;

// A refused text gives a syntax error positioned inside it, decided by the bytes before
// its position. An accepted one gives a value
// that passes check_value_invariants and that, rendered again (plainly, or with every
// character escaped, white space between all tokens, doubles in scientific form and every
// key given twice), decodes to the same value, doubles compared bit for bit.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = as_text(data, size);
  const auto value = decode_json_value(input);
  if (!value) {
    const std::size_t offset = check_error(input, value.error());
    check_error_needs_only_its_prefix(input, value.error(), offset, [](std::string_view text) {
      return decode_json_value(text);
    });
    require(is_syntax_kind(value.error().kind), "the generic value decoder raised a record error",
            value.error().text());
    return 0;
  }
  check_value_invariants(*value);
  const Style styles[] = {
      {},
      {.escape_all = true, .spaced = true, .scientific = true, .shadowed_keys = true},
  };
  for (const Style& style : styles) {
    const std::string text = render_value(*value, style);
    const auto again = decode_json_value(text);
    require(
        again.has_value(), "a re-rendered value does not decode",
        (again ? std::string() : again.error().text()) + " for " + printable(text.substr(0, 512)));
    require(same_value(*again, *value), "a re-rendered value decodes to another value",
            printable(text.substr(0, 512)));
  }
  return 0;
}
