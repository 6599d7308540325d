// The one place where a Windows error number or an NTSTATUS becomes text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvex::platform {

// The system's message for `code` with trailing line breaks and blanks removed, then
// " (os error N)"; when the system has none, "OS Error N (FormatMessageW() returned error M)".
[[nodiscard]] std::string system_error_text(std::uint32_t code);

// Whether `text` is what system_error_text gives: a failure of this machine at that moment
// (a read, a start, a wait), not a property of what was being read or started.
[[nodiscard]] bool is_system_error_text(std::string_view text);

// "Windows error N": the bare number, where a message names the error without its text.
[[nodiscard]] std::string windows_error_text(std::uint32_t code);

// "0x" and the NTSTATUS of a CNG call as eight lower-case hex digits, leading zeros kept.
[[nodiscard]] std::string ntstatus_text(std::int32_t status);

}  // namespace korvex::platform
