// The one place where a Windows error number becomes text.
#pragma once

#include <cstdint>
#include <string>

namespace korvex::platform {

// The system's message for `code` with trailing line breaks and blanks removed, then
// " (os error N)"; when the system has none, "OS Error N (FormatMessageW() returned error M)".
[[nodiscard]] std::string system_error_text(std::uint32_t code);

}  // namespace korvex::platform
