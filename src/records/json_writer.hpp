// The text form of the JSON documents the updater writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace korvex {

// JSON text rendered already, an object or an array, placed as it stands.
struct JsonText {
  explicit constexpr JsonText(std::string_view json) : text(json) {}
  std::string_view text;
};

struct JsonMember {
  std::string_view name;
  std::variant<bool, std::string_view, std::nullptr_t, std::uint64_t, JsonText> value;
};

// An object over several lines: two spaces of indentation, ": " after each name, line
// feeds only, and no line feed after the closing brace. Numbers are written in decimal.
[[nodiscard]] std::string render_pretty_json(std::span<const JsonMember> members);

// An object on one line: ": " after each name and ", " between members.
[[nodiscard]] std::string render_json_line(std::span<const JsonMember> members);

// An array that stands as a member of a pretty object: one element a line, indented by
// four spaces, and the closing bracket by two; "[]" without elements.
[[nodiscard]] std::string render_pretty_json_array(std::span<const std::string> elements);

// One string as JSON text, quoted, with the same escapes.
[[nodiscard]] std::string render_json_string(std::string_view text);

}  // namespace korvex
