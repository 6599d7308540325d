// The installation's other files for the self-test's dry run: what Korvex.exe finds beside
// it once installed (a DLL it loads, its data), so that its self-test runs as it will in a
// real installation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "errors/refusal.hpp"
#include "platform/expected.hpp"
#include "release/internal/options.hpp"

namespace korvex::release {

struct CompanionFiles {
  // A real installation folder: all its files and folders, but its Korvex.exe.
  std::optional<std::wstring> install_dir;
  // Files copied one by one under their own names, after the folder's.
  std::vector<std::wstring> files;
};

inline constexpr OptionDefinition kInstallDirOption{L"install-dir", false};
inline constexpr OptionDefinition kWithOption{L"with", false, false, true};

// The files that `options` names; a usage error when --with names Korvex.exe itself.
[[nodiscard]] RefusalOr<CompanionFiles> companion_files(const Options& options);

// Copies `companions` into `folder`, beside the installed Korvex.exe, which none of them
// replaces. The error is a line that names what could not be copied.
[[nodiscard]] RefusalOr<void> copy_companion_files(const CompanionFiles& companions,
                                                   const std::wstring& folder);

// What a self-test's exit code says of its cause, where a publisher needs telling: the
// loader's codes of a program that never ran.
[[nodiscard]] std::optional<std::string> exit_code_cause(std::uint32_t exit_code);

}  // namespace korvex::release
