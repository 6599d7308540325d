// The names of the RT_RCDATA resources that carry an updater inside a release
// (korvex_embed_updater in cmake/), read by the kit and by korvex-release. The key that an
// updater carries is named in verify/executable_key.hpp.
#pragma once

namespace korvex {

// In Korvex.exe: the Korvex-Updater.exe and korvex-app.dll that it carries.
inline constexpr const wchar_t* kEmbeddedUpdaterResource = L"KORVEX_UPDATER";
inline constexpr const wchar_t* kEmbeddedDllResource = L"KORVEX_APP_DLL";
// Beside an updater built with another key than the one it replaces: the key rotation
// statement (records/key_rotation.hpp) for the two keys.
inline constexpr const wchar_t* kEmbeddedRotationResource = L"KORVEX_UPDATER_ROTATION";

}  // namespace korvex
