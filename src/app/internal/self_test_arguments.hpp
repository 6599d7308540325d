// Reading the self-test's arguments from a command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvex::app {

// The report path when `command_line`, split by the CommandLineToArgvW rules, is the
// program, "--self-test" and a path.
[[nodiscard]] std::optional<std::string> report_path_in(const std::wstring& command_line);

}  // namespace korvex::app
