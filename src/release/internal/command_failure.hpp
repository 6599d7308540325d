// What a command of the release tool returns to the command table: its report for standard
// output, or its failure.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors/refusal.hpp"
#include "platform/expected.hpp"
#include "release/internal/key_command.hpp"
#include "release/internal/release_tool.hpp"

namespace korvex::release {

// A command's failure: its refusals, one line each on standard error, and its exit code.
// A refusal in the updater's words is printed exactly as the updater prints it, one in the
// tool's own words after the command's "korvex-release {command}: ".
struct Failure {
  // Refused with one line; how every refusal of a helper passes on.
  Failure(Refusal refusal)  // NOLINT(google-explicit-constructor): refusals pass on as they are
      : refusals{std::move(refusal)} {}
  Failure(int exit_code, std::vector<Refusal> refusals, std::string report = {})
      : exit_code(exit_code), refusals(std::move(refusals)), report(std::move(report)) {}

  int exit_code = kExitRefused;
  std::vector<Refusal> refusals;
  // Lines for standard output, printed before the failure.
  std::string report;
};

using CommandResult = expected<std::string, Failure>;  // the report line on success

// A line in the tool's own words.
inline Refusal own_words(std::string line) { return Refusal(std::nullopt, std::move(line)); }

// The command line is wrong: exits kExitUsage, pointing at the command's help.
inline unexpected<Failure> usage_error(Refusal refusal) {
  return unexpected(Failure{kExitUsage, {std::move(refusal)}});
}

// A failure of the key command's code, with the tool's exit code.
inline unexpected<Failure> failure_of(const KeyFailure& failure) {
  return unexpected(Failure{failure.usage ? kExitUsage : kExitRefused, {failure.refusal}});
}

}  // namespace korvex::release
