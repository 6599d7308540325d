#include "records/decode_error.hpp"

namespace korvex {

std::string DecodeError::text() const {
  return kind + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace korvex
