// The names of the resources that carry an updater inside a release (korvex_embed_updater
// and korvex_publisher_key_resource in cmake/), read by the kit and by korvex-release.
#pragma once

#include <string_view>

namespace korvex {

// In Korvex.exe: the Korvex-Updater.exe and korvex-app.dll that it carries.
inline constexpr std::wstring_view kEmbeddedUpdaterResource = L"KORVEX_UPDATER";
inline constexpr std::wstring_view kEmbeddedDllResource = L"KORVEX_APP_DLL";
// In Korvex-Updater.exe: the publisher key that it is built with, as JWK text.
inline constexpr std::wstring_view kPublisherKeyResource = L"KORVEX_PUBLISHER_JWK";

}  // namespace korvex
