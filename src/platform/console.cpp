#include "platform/console.hpp"

#include <windows.h>

#include <string>

#include "platform/text.hpp"

namespace korvex::platform {

namespace {

void print_line(DWORD stream, std::string_view text) {
  const HANDLE out = GetStdHandle(stream);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  std::string line(text);
  line.push_back('\n');
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    const std::wstring wide = widen(line);
    DWORD written = 0;
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::string_view rest(line);
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteFile(out, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ||
        written == 0) {
      return;
    }
    rest.remove_prefix(written);
  }
}

}  // namespace

void print_error_line(std::string_view text) { print_line(STD_ERROR_HANDLE, text); }

void print_output_line(std::string_view text) { print_line(STD_OUTPUT_HANDLE, text); }

}  // namespace korvex::platform
