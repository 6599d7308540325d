#include "platform/error_text.hpp"

#include <windows.h>

#include "platform/text.hpp"

namespace korvex::platform {

std::string system_error_text(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0) {
    const DWORD format_error = GetLastError();
    return "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " +
           std::to_string(format_error) + ")";
  }
  std::wstring_view message(buffer, length);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                              message.back() == L' ' || message.back() == L'\t')) {
    message.remove_suffix(1);
  }
  std::string text = narrow_lossy(message);
  LocalFree(buffer);
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace korvex::platform
