#include "errors/update_error.hpp"

namespace korvex {

std::string error_line(const UpdateError& error) {
  return std::string(status_code_text(error.code)) + ": " + error.message;
}

}  // namespace korvex
