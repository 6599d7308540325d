// The error every stage of an update returns, and the status codes recorded in the result.
#pragma once

#include "platform/expected.hpp"
#include <string>
#include <string_view>
#include <utility>

namespace korvex {

enum class StatusCode {
  installed,
  invalid_job,
  invalid_manifest,
  invalid_key,
  verification_failed,
  artifact_unavailable,
  artifact_mismatch,
  parent_wait_failed,
  parent_still_running,
  install_failed,
  backup_blocked,
  health_failed,
  health_failed_rolled_back,
  rollback_failed,
};

// The snake_case word written as `code` in update-result.json and printed before the message.
[[nodiscard]] std::string_view status_code_text(StatusCode code) noexcept;

struct UpdateError {
  StatusCode code;
  std::string message;

  friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

// "{code}: {message}": the line the updater prints on standard error, and the form in which
// korvex-release repeats the updater's words.
[[nodiscard]] std::string error_line(const UpdateError& error);

template <class T>
using Result = expected<T, UpdateError>;

using Status = Result<void>;

[[nodiscard]] inline unexpected<UpdateError> fail(StatusCode code, std::string message) {
  return unexpected(UpdateError{code, std::move(message)});
}

}  // namespace korvex
