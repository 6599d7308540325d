// What the kit, the release tool and the network code return when they refuse or fail:
// the updater's own words where the updater would refuse the same thing, their own words
// otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "errors/update_error.hpp"
#include "platform/expected.hpp"

namespace korvex {

// What failed, for a refusal from the network or the disk under a download: what a window
// shown to people chooses its words by, since the message's words are for those who read
// the details. Refusals of anything else are `unnamed`.
enum class RefusalKind : std::uint8_t {
  unnamed,
  connection,      // the server could not be reached, or the connection broke or stalled
  secure_channel,  // the server's certificate or the TLS handshake (a sign-in page's, often)
  proxy,           // the proxy to use, or its request for credentials
  server_answer,   // what the server answered: a status, a redirect, a body of the wrong size
  local_disk,      // the local disk: its free space, or a file that could not be written
};

struct Refusal {
  // The status code with which the updater itself would refuse; none for what only the
  // caller's side can fail at (a missing updater, a job that cannot be written, a server
  // that cannot be reached).
  std::optional<StatusCode> code;
  std::string message;
  RefusalKind kind = RefusalKind::unnamed;

  Refusal(std::optional<StatusCode> code, std::string message,
          RefusalKind kind = RefusalKind::unnamed);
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
[[nodiscard]] unexpected<Refusal> refuse(std::string message,
                                         RefusalKind kind = RefusalKind::unnamed);

// The updater's refusal, word for word.
[[nodiscard]] unexpected<Refusal> refuse(UpdateError error);

// A context for KORVEX_TRY_WITH: refuses in the caller's own words, `prefix` followed by the
// words of the error passed on (its status code, if any, is not kept; the kind of a refusal
// is).
[[nodiscard]] inline auto refuse_with(std::string prefix) {
  return [prefix = std::move(prefix)](const auto& error) {
    RefusalKind kind = RefusalKind::unnamed;
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(error)>, Refusal>) {
      kind = error.kind;
    }
    return Refusal(std::nullopt, prefix + error_words(error), kind);
  };
}

}  // namespace korvex
