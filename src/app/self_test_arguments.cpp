#include "app/internal/self_test_arguments.hpp"

#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "install/install_names.hpp"
#include "platform/text.hpp"

namespace korvex::app {
namespace {

struct LocalFreeDeleter {
  void operator()(LPWSTR* block) const noexcept { LocalFree(block); }
};

}  // namespace

std::optional<std::string> report_path_in(const std::wstring& command_line) {
  int count = 0;
  const std::unique_ptr<LPWSTR, LocalFreeDeleter> arguments(
      CommandLineToArgvW(command_line.c_str(), &count));
  if (!arguments || count != 3 || std::wstring_view(arguments.get()[1]) != kSelfTestArgument) {
    return std::nullopt;
  }
  return platform::narrow_lossy(arguments.get()[2]);
}

}  // namespace korvex::app
