// A DLL that carries nothing but the Windows metadata, which the tests read back and load.
#include <windows.h>

extern "C" __declspec(dllexport) int korvex_metadata_probe() { return 1; }
