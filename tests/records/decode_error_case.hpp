// A table row of decoder input and the full error text it must give.
#pragma once

#include <gtest/gtest.h>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "records/json_decoder.hpp"

namespace korvex::test {

struct ErrorCase {
  const char* name;
  std::string_view input;
  std::string_view error;
};

// The full error text of decoding `input` as `Target` (JsonValue or a record), or
// "(decoded)" when it decodes.
template <class Target>
std::string decode_error_text(std::string_view input) {
  const auto decoded = [&] {
    if constexpr (std::is_same_v<Target, JsonValue>) {
      return decode_json_value(input);
    } else {
      return decode_record<Target>(input);
    }
  }();
  if (decoded) return "(decoded)";
  return decoded.error().text();
}

template <class Target>
void expect_errors(std::span<const ErrorCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_error_text<Target>(c.input), c.error);
  }
}

}  // namespace korvex::test
