// Where and why a JSON text failed to decode: what the strict reader and every record
// decoder report.
#pragma once

#include <cstddef>
#include <string>

namespace korvex {

struct DecodeError {
  std::string kind;        // the kind text, such as "trailing characters"
  std::size_t line = 0;    // from 1
  std::size_t column = 0;  // bytes from the start of the line

  // "{kind} at line {line} column {column}"
  [[nodiscard]] std::string text() const;

  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

}  // namespace korvex
