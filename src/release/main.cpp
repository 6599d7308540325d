// korvex-release.exe: the publisher's tool; see release_tool.hpp.
#include <string>
#include <vector>

#include "release/internal/release_tool.hpp"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return korvex::release::run_release_tool(arguments);
}
