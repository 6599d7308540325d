#include "verify/release_version.hpp"

namespace korvex {
namespace {

std::optional<std::uint32_t> version_number(std::string_view part, const VersionGrammar& grammar) {
  if (part.empty()) return std::nullopt;
  if (grammar.leading_zeros == LeadingZeros::refused && part.size() >= 2 && part.front() == '0') {
    return std::nullopt;
  }
  if (part.front() == '+') {
    if (grammar.plus_sign == PlusSign::refused) return std::nullopt;
    part.remove_prefix(1);
  }
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Stopping here keeps the product above from overflowing on long digit runs.
    if (value > grammar.max_number) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<VersionNumbers> parse_version(std::string_view text, const VersionGrammar& grammar) {
  VersionNumbers numbers{};
  for (std::size_t index = 0;; ++index) {
    const std::size_t dot = text.find('.');
    if (index == numbers.size()) return std::nullopt;
    const auto number = version_number(text.substr(0, dot), grammar);
    if (!number) return std::nullopt;
    numbers[index] = *number;
    if (dot == std::string_view::npos) {
      if (index + 1 != numbers.size()) return std::nullopt;
      return numbers;
    }
    text.remove_prefix(dot + 1);
  }
}

}  // namespace korvex
