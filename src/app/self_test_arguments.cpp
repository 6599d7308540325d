#include "app/internal/self_test_arguments.hpp"

#include <windows.h>
#include <shellapi.h>

#include "install/install_names.hpp"
#include "platform/text.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::app {
std::optional<std::string> report_path_in(const std::wstring& command_line) {
  int count = 0;
  const platform::unique_argument_array arguments(CommandLineToArgvW(command_line.c_str(), &count));
  if (!arguments || count != 3 || std::wstring_view(arguments.get()[1]) != kSelfTestArgument) {
    return std::nullopt;
  }
  return platform::narrow_lossy(arguments.get()[2]);
}

}  // namespace korvex::app
