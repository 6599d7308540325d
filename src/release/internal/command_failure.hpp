// What a command of the release tool returns to the command table: its report for standard
// output, or its failure with the tool's exit code.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "errors/refusal.hpp"
#include "platform/expected.hpp"

namespace korvex::release {

inline constexpr int kExitDone = 0;
inline constexpr int kExitRefused = 1;  // bad input, a refused release, a failed operation
inline constexpr int kExitUsage = 2;    // the command line itself is wrong

// A command's failure: its refusals, one line each on standard error, and its exit code.
// A refusal in the updater's words is printed exactly as the updater prints it, one in the
// tool's own words after the command's "korvex-release {command}: ".
struct CommandFailure {
  // Refused with one line; how every refusal of a helper passes on.
  CommandFailure(Refusal refusal)  // NOLINT(google-explicit-constructor): refusals pass on
      : refusals{std::move(refusal)} {}
  CommandFailure(int exit_code, std::vector<Refusal> refusals, std::string report = {})
      : exit_code(exit_code), refusals(std::move(refusals)), report(std::move(report)) {}

  int exit_code = kExitRefused;
  std::vector<Refusal> refusals;
  // Lines for standard output, printed before the failure.
  std::string report;
};

using CommandResult = expected<std::string, CommandFailure>;  // the report on success

// A line in the tool's own words.
inline Refusal own_words(std::string line) { return Refusal(std::nullopt, std::move(line)); }

// The command line is wrong: exits kExitUsage, pointing at the command's help.
inline unexpected<CommandFailure> usage_error(Refusal refusal) {
  return unexpected(CommandFailure{kExitUsage, {std::move(refusal)}});
}

}  // namespace korvex::release
