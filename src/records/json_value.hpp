// The generic JSON value, used for documents without a fixed record (the health report).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace korvex {

struct JsonValue;

using JsonArray = std::vector<JsonValue>;
// Keys in key order; a repeated key keeps the later value.
using JsonObject = std::map<std::string, JsonValue, std::less<>>;

struct JsonValue {
  std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, JsonArray,
               JsonObject>
      value;

  friend bool operator==(const JsonValue&, const JsonValue&) = default;
};

}  // namespace korvex
