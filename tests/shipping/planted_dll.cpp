// A DLL planted beside a shipped program under the name of a system DLL that the program
// imports. It refuses to load, so a program that took it fails to start.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
}
