// The text form of the JSON documents the updater writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace korvex {

struct JsonMember {
  std::string_view name;
  std::variant<bool, std::string_view, std::nullptr_t, std::uint64_t> value;
};

// An object over several lines: two spaces of indentation, ": " after each name, line
// feeds only, and no line feed after the closing brace. Numbers are written in decimal.
[[nodiscard]] std::string render_pretty_json(std::span<const JsonMember> members);

// One string as JSON text, quoted, with the same escapes.
[[nodiscard]] std::string render_json_string(std::string_view text);

}  // namespace korvex
