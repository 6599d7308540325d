// The names that a refresh gives files beside Korvex-Updater.exe and korvex-app.dll.
#pragma once

#include <string_view>

namespace korvex::app {

inline constexpr std::wstring_view kDllName = L"korvex-app.dll";
// Beside the installed file: the new one while it is written and checked
// ("{name}.new-{pid}-{time}"), the DLL once it has been moved aside ("{name}.old-..."),
// and the updater that a refresh replaced.
inline constexpr std::wstring_view kStagingInfix = L".new-";
inline constexpr std::wstring_view kAsideInfix = L".old-";
inline constexpr std::wstring_view kPreviousSuffix = L".previous";

}  // namespace korvex::app
