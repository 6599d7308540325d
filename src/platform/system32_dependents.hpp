// Where the loader looks for the DLLs that a shipped program or DLL imports: System32 only.
// bcrypt.dll, VERSION.dll and WINHTTP.dll are not KnownDLLs, so by default the loader
// searches the program's own folder first, and a DLL of that name beside korvex-release.exe
// in a Downloads folder would run inside the tool that holds the publisher's private key.
#pragma once

#include <cstdint>

namespace korvex::platform {

// LOAD_LIBRARY_SEARCH_SYSTEM32, as the DependentLoadFlags of the load configuration
// directory: the flag that Windows 10 1607 and later pass for every import that the loader
// resolves for the file. MSVC's linker writes it with /DEPENDENTLOADFLAG; with GNU ld and
// lld, system32_dependents.cpp defines the directory itself.
inline constexpr std::uint16_t kDependentLoadFlags = 0x00000800;

}  // namespace korvex::platform
