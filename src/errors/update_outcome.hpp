// The outcome of an update run: installed with the release's version, or the first error.
#pragma once

#include <string>
#include <variant>

#include "errors/update_error.hpp"

namespace korvex {

struct Installed {
  std::string version;  // the manifest's version text as decoded

  friend bool operator==(const Installed&, const Installed&) = default;
};

using UpdateOutcome = std::variant<Installed, UpdateError>;

[[nodiscard]] StatusCode outcome_code(const UpdateOutcome& outcome);

}  // namespace korvex
