// Inputs that the tests of several layers build alike, natively and under Wine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::test {

// The bytes of a text, one for each character.
[[nodiscard]] std::vector<std::uint8_t> ascii(std::string_view text);

// JSON arrays nested `depth` deep: "[[...]]".
[[nodiscard]] std::string nested_arrays(std::size_t depth);

}  // namespace korvex::test
