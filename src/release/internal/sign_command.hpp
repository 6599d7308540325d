// korvex-release sign: a manifest signed into an update envelope.
#pragma once

#include <array>
#include <string_view>

#include "release/internal/command_failure.hpp"
#include "release/internal/companion_files.hpp"
#include "release/internal/options.hpp"

namespace korvex::release {

inline constexpr std::string_view kSignHelp =
    R"(Usage: korvex-release sign --private KEY --manifest manifest.json --out envelope.json
                          (--exe FILE [--install-dir DIR] [--with FILE]... | --no-self-test)

Signs the exact bytes of the manifest file with the private key (ECDSA P-256 over SHA-256)
and writes the update envelope {"status": "available", "payload": ..., "signature": ...}.
The envelope is first checked as the updater will check it, with the key's public half:
a manifest that the updater would refuse is refused here with the updater's status code
and message, and nothing is written. Then the executable must be the one that the
manifest describes, its version resource must agree with the manifest's version (as
manifest --help says), and its offline self-test runs as the updater will run it (see
korvex-release check --help); a release whose self-test fails is refused with the line
that the updater would print, and nothing is written. An executable that carries an
updater (korvex_embed_updater) is refused when that updater holds another key than the
signing key and no key rotation statement from the signing key to its own comes with it
(korvex-release rotation), or when it holds the development key and another key signs.
  --private KEY       the private key file made by keygen
  --manifest FILE     the manifest made by the manifest command (at most 8192 bytes)
  --out FILE          the envelope to write (replaced if it exists)
  --exe FILE          the release executable that the manifest describes
  --no-self-test      sign without running the self-test; --exe is then optional and,
                      when given, only checked against the manifest
  --install-dir DIR   an installation folder whose other files (all but its Korvex.exe,
                      folders included) are copied beside the release first, as the
                      updater will find them
  --with FILE         a file copied beside the release under its own name, such as the
                      korvex-app.dll that a C application loads; may be given again)";

inline constexpr std::array<OptionDefinition, 7> kSignOptions{{{L"private", true},
                                                               {L"manifest", true},
                                                               {L"out", true},
                                                               {L"exe", false},
                                                               {L"no-self-test", false, true},
                                                               kInstallDirOption,
                                                               kWithOption}};

[[nodiscard]] CommandResult sign_manifest(const Options& options);

}  // namespace korvex::release
