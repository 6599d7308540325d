// What a release executable carries for the kit's refresh (korvex_embed_updater in cmake/):
// an installation that starts the release puts its Korvex-Updater.exe and korvex-app.dll
// in place, and the updater then decides which releases install. The tool refuses a
// release whose carried files the refresh would refuse, or that would hand installations
// to a key without the new key's proof.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "errors/refusal.hpp"
#include "verify/publisher_key.hpp"

namespace korvex::release {

struct CarriedUpdater {
  std::string version;              // "1.1.0.0"
  std::optional<PublisherKey> key;  // none: it holds none
};

struct CarriedFiles {
  std::optional<CarriedUpdater> updater;
  // Present when it carries korvex-app.dll; none inside: the DLL holds no key.
  std::optional<std::optional<PublisherKey>> dll_key;
  std::optional<std::string> rotation;  // the key rotation statement's text
};

// Reads the embedded files of `exe`, each written out for a moment to read its resources.
[[nodiscard]] RefusalOr<CarriedFiles> read_carried_files(const std::wstring& exe);

// The lines that describe what `exe` carries, such as "embedded updater: Korvex-Updater.exe
// 1.1.0.0, key f095573ab71c0893" and "key rotation: from 720db3677b439f80 (the development
// key) to f095573ab71c0893, signed with the new key"; none when it carries nothing.
// Refused: a key rotation statement that the carried updater's key does not prove, and,
// with `installed_key` (the key of the updaters that take the release: the one it is
// signed or verified with), a carried updater or DLL that holds no key or the development
// key (unless `installed_key` is that key too), and a carried updater with another key
// than `installed_key` without a statement from it.
[[nodiscard]] RefusalOr<std::vector<std::string>> carried_report(
    const std::wstring& exe, const std::optional<PublisherKey>& installed_key);

}  // namespace korvex::release
