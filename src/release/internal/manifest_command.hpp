// korvex-release manifest: a release executable described.
#pragma once

#include <array>
#include <string_view>

#include "release/internal/command_failure.hpp"
#include "release/internal/options.hpp"

namespace korvex::release {

inline constexpr std::string_view kManifestHelp =
    R"(Usage: korvex-release manifest --exe FILE --version V --channel C --url URL
                                [--published-at T] --out manifest.json

Measures the release executable (its size, SHA-256 and the M Z it must start with) and
writes the release manifest. Every value is checked by the updater's manifest rules first;
a value that the updater would refuse is refused here with the updater's message, and
nothing is written.
  --exe FILE          the new Korvex.exe, byte for byte as the application will download it
  --version V         three dot-separated numbers, such as 2.4.0, none above 99999 and
                      without a '+' sign: the executable's own version. When it has a
                      version resource, its file and product versions must both begin with
                      V; without one, a warning names korvex_add_version_resource, the
                      CMake function that gives it one
  --channel C         stable or beta
  --url URL           where the executable is published; https:// only
  --published-at T    the publication time in UTC ending in Z (default: now, as
                      YYYY-MM-DDTHH:MM:SSZ)
  --out FILE          the manifest to write (replaced if it exists))";

inline constexpr std::array<OptionDefinition, 6> kManifestOptions{{{L"exe", true},
                                                                   {L"version", true},
                                                                   {L"channel", true},
                                                                   {L"url", true},
                                                                   {L"published-at", false},
                                                                   {L"out", true}}};

[[nodiscard]] CommandResult manifest(const Options& options);

}  // namespace korvex::release
