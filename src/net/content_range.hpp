// The Content-Range of a 206 answer to a single byte range ("bytes 100-199/1000").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvex::net {

struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
  std::uint64_t complete_length = 0;

  friend bool operator==(const ContentRange&, const ContentRange&) = default;
};

// "bytes" SP first "-" last "/" complete-length, with first <= last < complete-length;
// nothing for any other form, an unknown length ("*") included, since a download can only
// append a range whose place in the whole it knows.
[[nodiscard]] std::optional<ContentRange> parse_content_range(std::string_view text);

}  // namespace korvex::net
