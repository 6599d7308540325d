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
  // The updater's refusal, word for word: implicit, so that the updater's words pass on as
  // they are.
  Refusal(UpdateError error);  // NOLINT(google-explicit-constructor)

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

// A context for KORVEX_TRY_WITH: refuses in the caller's own words, `prefix` followed by the
// words of the error passed on (its status code, if any, is not kept).
[[nodiscard]] inline auto refuse_with(std::string prefix) {
  return [prefix = std::move(prefix)](const auto& error) {
    return Refusal(std::nullopt, prefix + error_words(error));
  };
}

}  // namespace korvex
