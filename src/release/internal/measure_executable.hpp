// The size and SHA-256 of a release executable, as manifest writes them and check compares.
#pragma once

#include <string>

#include "errors/refusal.hpp"
#include "verify/manifest_rules.hpp"

namespace korvex::release {

// The size and SHA-256 of `exe` into `m`.
[[nodiscard]] RefusalOr<void> measure(const std::wstring& exe, Manifest& m);

}  // namespace korvex::release
