// korvex-release verify: what the updater will say about an envelope.
#pragma once

#include <array>
#include <string_view>

#include "release/internal/command_failure.hpp"
#include "release/internal/options.hpp"

namespace korvex::release {

inline constexpr std::string_view kVerifyHelp =
    R"(Usage: korvex-release verify (--public PUBLIC.jwk | --updater Korvex-Updater.exe)
                              --envelope envelope.json [--exe FILE] [--job-channel C]

Runs the updater's release verification with the given public key: the envelope, the
signature, the manifest and its rules, the channel policy, and with --exe the check of the
downloaded executable. Prints "ok: ..." and exits 0 when the updater built with that key
would accept the release, or "{status code}: {message}" as the updater reports it and
exits 1. With --exe, the updater that the executable carries is refused as sign refuses it,
for the key given here.
  --public FILE       the public key file, as the updater is built with it
  --updater FILE      instead of --public: the key that a built Korvex-Updater.exe carries
  --envelope FILE     the update envelope made by sign
  --exe FILE          the executable that the application will download (optional)
  --job-channel C     the channel of the application's update job (default stable; a
                      stable job refuses beta releases))";

inline constexpr std::array<OptionDefinition, 5> kVerifyOptions{{{L"public", false},
                                                                 {L"updater", false},
                                                                 {L"envelope", true},
                                                                 {L"exe", false},
                                                                 {L"job-channel", false}}};

[[nodiscard]] CommandResult verify(const Options& options);

}  // namespace korvex::release
