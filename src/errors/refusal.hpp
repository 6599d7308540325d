// What the kit, the release tool and the network code return when they refuse or fail:
// the updater's own words where the updater would refuse the same thing, their own words
// otherwise.
#pragma once

#include <optional>
#include <string>

#include "errors/update_error.hpp"
#include "platform/expected.hpp"

namespace korvex {

struct Refusal {
  // The status code with which the updater itself would refuse; none for what only the
  // caller's side can fail at (a missing updater, a job that cannot be written, a server
  // that cannot be reached).
  std::optional<StatusCode> code;
  std::string message;

  Refusal(std::optional<StatusCode> code, std::string message);
  // The updater's refusal, word for word.
  Refusal(UpdateError error);  // NOLINT(google-explicit-constructor): the updater's words pass on
                               // as they are

  // "{code}: {message}" exactly as the updater prints it, or the message alone.
  [[nodiscard]] std::string line() const;

  friend bool operator==(const Refusal&, const Refusal&) = default;
};

template <class T>
using RefusalOr = expected<T, Refusal>;

// A refusal in the caller's own words, without a status code.
[[nodiscard]] unexpected<Refusal> refuse(std::string message);

// The updater's refusal, word for word.
[[nodiscard]] unexpected<Refusal> refuse(UpdateError error);

}  // namespace korvex
