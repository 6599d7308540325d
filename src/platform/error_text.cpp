#include "platform/error_text.hpp"

#include <windows.h>

#include "platform/text.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::platform {
namespace {

constexpr std::string_view kNoMessageStart = "OS Error ";
constexpr std::string_view kNumberStart = " (os error ";

}  // namespace

std::string system_error_text(std::uint32_t code) {
  unique_local_string buffer;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is where the address goes.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
  if (length == 0) {
    const DWORD format_error = GetLastError();
    return std::string(kNoMessageStart) + std::to_string(code) +
           " (FormatMessageW() returned error " + std::to_string(format_error) + ")";
  }
  std::wstring_view message(buffer.get(), length);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                              message.back() == L' ' || message.back() == L'\t')) {
    message.remove_suffix(1);
  }
  return narrow_lossy(message) + std::string(kNumberStart) + std::to_string(code) + ")";
}

bool is_system_error_text(std::string_view text) {
  return text.starts_with(kNoMessageStart) ||
         (text.ends_with(")") && text.find(kNumberStart) != std::string_view::npos);
}

}  // namespace korvex::platform
