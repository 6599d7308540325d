// Stage results as one line of text, "ok" or "{status code}: {message}", so that a test
// compares code and message at once and a failure shows both.
#pragma once

#include <optional>
#include <string>

#include "errors/update_error.hpp"
#include "errors/update_outcome.hpp"

namespace korvex::test {

[[nodiscard]] inline std::string outcome_text(const UpdateError& error) {
  return error_line(error);
}

template <class T>
[[nodiscard]] std::string outcome_text(const Result<T>& result) {
  return result ? std::string("ok") : outcome_text(result.error());
}

// A recorded outcome: "installed {version}", the error's line, or "no result" for none.
[[nodiscard]] inline std::string outcome_text(const std::optional<UpdateOutcome>& outcome) {
  if (!outcome) return "no result";
  if (const auto* installed = std::get_if<Installed>(&*outcome)) {
    return "installed " + installed->version;
  }
  return outcome_text(std::get<UpdateError>(*outcome));
}

}  // namespace korvex::test
