#include "support/inputs.hpp"

namespace korvex::test {

std::vector<std::uint8_t> ascii(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

}  // namespace korvex::test
