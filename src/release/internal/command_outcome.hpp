// What the tool's commands that live in files of their own return to the command table.
#pragma once

#include <string>

#include "errors/refusal.hpp"
#include "platform/expected.hpp"

namespace korvex::release {

struct CommandRefusal {
  int exit_code;
  // With a status code, the updater's own line, printed as it stands; without, the tool's
  // words, printed after the command's name.
  Refusal refusal;
};

// The report for standard output, or the refusal.
using CommandOutcome = expected<std::string, CommandRefusal>;

}  // namespace korvex::release
