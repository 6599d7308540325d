// The error every stage of an update returns.
#pragma once

#include <string>
#include <utility>

#include "errors/status_code.hpp"
#include "platform/expected.hpp"

namespace korvex {

struct UpdateError {
  StatusCode code;
  std::string message;

  friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

// "{code}: {message}": the line the updater prints on standard error, and the form in which
// the kit and korvex-release repeat the updater's words.
[[nodiscard]] std::string error_line(const UpdateError& error);

template <class T>
using Result = expected<T, UpdateError>;

using Status = Result<void>;

[[nodiscard]] inline unexpected<UpdateError> fail(StatusCode code, std::string message) {
  return unexpected(UpdateError{code, std::move(message)});
}

// A context for KORVEX_TRY_WITH: fails with `code` and `prefix` followed by the words of
// the error passed on.
[[nodiscard]] inline auto fail_with(StatusCode code, std::string prefix = {}) {
  return [code, prefix = std::move(prefix)](const auto& error) {
    return UpdateError{code, prefix + error_words(error)};
  };
}

}  // namespace korvex
