// Console output: lines on standard error (the updater's only output) and on standard
// output (the release tool's reports).
#pragma once

#include <string_view>

namespace korvex::platform {

// Writes the UTF-8 text and one line feed to standard error, unchanged when it is a file
// or pipe, as UTF-16 when it is a console.
void print_error_line(std::string_view text);

// The same on standard output.
void print_output_line(std::string_view text);

}  // namespace korvex::platform
