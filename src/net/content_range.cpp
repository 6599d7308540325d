#include "net/content_range.hpp"

#include <limits>

namespace korvex::net {
namespace {

// Decimal digits up to `stop`, without sign or leading white space; the rest of `text`
// after them is left in `text`.
std::optional<std::uint64_t> take_number(std::string_view& text) {
  std::size_t used = 0;
  std::uint64_t value = 0;
  while (used < text.size() && text[used] >= '0' && text[used] <= '9') {
    const auto digit = static_cast<std::uint64_t>(text[used] - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++used;
  }
  if (used == 0) return std::nullopt;
  text.remove_prefix(used);
  return value;
}

bool take(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view text) {
  constexpr std::string_view kUnit = "bytes ";
  if (!text.starts_with(kUnit)) return std::nullopt;
  text.remove_prefix(kUnit.size());
  ContentRange range;
  auto first = take_number(text);
  if (!first || !take(text, '-')) return std::nullopt;
  auto last = take_number(text);
  if (!last || !take(text, '/')) return std::nullopt;
  auto complete = take_number(text);
  if (!complete || !text.empty()) return std::nullopt;
  if (*first > *last || *last >= *complete) return std::nullopt;
  range.first = *first;
  range.last = *last;
  range.complete_length = *complete;
  return range;
}

}  // namespace korvex::net
