// The fixed names that only the updater's run uses.
#pragma once

#include <string_view>

namespace korvex {

// Variables whose names begin with this, in any ASCII case, are not passed on to the
// relaunched application.
inline constexpr std::wstring_view kNuitkaPrefix = L"NUITKA_";

}  // namespace korvex
