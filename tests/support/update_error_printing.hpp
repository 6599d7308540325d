// Readable test failures for stage results: the status code word and the message.
#pragma once

#include <ostream>

#include "run/update_error.hpp"

namespace korvex {

inline void PrintTo(const UpdateError& error, std::ostream* out) {
  *out << status_code_text(error.code) << ": \"" << error.message << "\"";
}

}  // namespace korvex
