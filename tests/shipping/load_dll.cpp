// korvex-test-load-dll DLL: loads the DLL as an application loads one from its own folder
// (its folder searched first for what it imports) and exits with 0, or prints the error and
// exits with 1. It imports nothing that the shipped DLLs import, so that none of their
// imports is already loaded when the DLL comes.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  if (LoadLibraryExW(argv[1], nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) == nullptr) {
    std::fprintf(stderr, "LoadLibraryExW failed: %lu\n", GetLastError());
    return 1;
  }
  return 0;
}
