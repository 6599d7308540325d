// What the application's kit returns when it refuses or fails: the updater's own words
// where the updater would refuse the same thing, the kit's words otherwise.
#pragma once

#include <optional>
#include <string>

#include "errors/update_error.hpp"
#include "platform/expected.hpp"

namespace korvex::app {

struct KitError {
  // The status code with which the updater itself would refuse; none for what only the
  // kit can fail at (a missing updater, a job that cannot be written).
  std::optional<StatusCode> code;
  std::string message;

  // "{code}: {message}" exactly as the updater prints it, or the message alone.
  [[nodiscard]] std::string line() const;

  friend bool operator==(const KitError&, const KitError&) = default;
};

template <class T>
using KitResult = expected<T, KitError>;

// The updater's refusal, word for word.
[[nodiscard]] unexpected<KitError> refused_as_updater(UpdateError error);

// A failure of the kit's own.
[[nodiscard]] unexpected<KitError> kit_failure(std::string message);

}  // namespace korvex::app
