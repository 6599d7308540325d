// The error texts that are plain numbers, the same on every platform (error_text.hpp).
#include "platform/ascii.hpp"
#include "platform/error_text.hpp"

namespace korvex::platform {

std::string windows_error_text(std::uint32_t code) {
  return "Windows error " + std::to_string(code);
}

std::string ntstatus_text(std::int32_t status) {
  const auto bits = static_cast<std::uint32_t>(status);
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4)
    text.push_back(kLowerHexDigits[(bits >> shift) & 0xF]);
  return text;
}

}  // namespace korvex::platform
