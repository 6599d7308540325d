#include "platform/command_line.hpp"

namespace korvex::platform {

void append_quoted_argument(std::wstring& out, std::wstring_view argument) {
  const bool needs_quotes =
      argument.empty() || argument.find_first_of(L" \t\n\v\"") != std::wstring_view::npos;
  if (!needs_quotes) {
    out.append(argument);
    return;
  }
  out.push_back(L'"');
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
}

std::wstring build_command_line(std::wstring_view program,
                                std::span<const std::wstring> arguments) {
  std::wstring out;
  // The program name is split by simpler rules: it ends at the next quote, so it is always
  // quoted and never escaped (it cannot hold a quote).
  out.push_back(L'"');
  out.append(program);
  out.push_back(L'"');
  for (const std::wstring& argument : arguments) {
    out.push_back(L' ');
    append_quoted_argument(out, argument);
  }
  return out;
}

}  // namespace korvex::platform
