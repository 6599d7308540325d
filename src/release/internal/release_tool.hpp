// korvex-release: the publisher's tool. It makes the signing key, describes a release
// executable in a manifest, signs the manifest into an update envelope, and checks an
// envelope and executable with the updater's own verification.
#pragma once

#include <span>
#include <string>

namespace korvex::release {

// Runs the command named by the first argument and returns the process exit code.
// Reports go to standard output, errors to standard error, one line each.
[[nodiscard]] int run_release_tool(std::span<const std::wstring> arguments);

}  // namespace korvex::release
