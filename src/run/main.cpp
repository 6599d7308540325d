// Korvex-Updater.exe: performs one update per process; see run_update.hpp.
#include <string>
#include <vector>

#include "run/internal/run_update.hpp"

int wmain(int argc, wchar_t** argv) {
  // The arguments are the system's UTF-16 strings, carried unchanged to the file system.
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return korvex::run_updater(arguments);
}
