// Building a command line that the Windows argument rules split back into exactly the
// given arguments.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace korvex::platform {

// One argument, quoted where needed: backslashes before a quote (or before the closing
// quote) are doubled and quotes are escaped.
void append_quoted_argument(std::wstring& command_line, std::wstring_view argument);

[[nodiscard]] std::wstring build_command_line(std::wstring_view program,
                                              std::span<const std::wstring> arguments);

}  // namespace korvex::platform
