// The updater's only console output: lines on standard error.
#pragma once

#include <string_view>

namespace korvex::platform {

// Writes the UTF-8 text and one line feed to standard error, unchanged when it is a file
// or pipe, as UTF-16 when it is a console.
void print_error_line(std::string_view text);

}  // namespace korvex::platform
