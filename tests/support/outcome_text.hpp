// Stage results as one line of text, "ok" or "{status code}: {message}", so that a test
// compares code and message at once and a failure shows both.
#pragma once

#include <string>

#include "errors/update_error.hpp"

namespace korvex::test {

[[nodiscard]] inline std::string outcome_text(const UpdateError& error) {
  return error_line(error);
}

template <class T>
[[nodiscard]] std::string outcome_text(const Result<T>& result) {
  return result ? std::string("ok") : outcome_text(result.error());
}

}  // namespace korvex::test
