// korvex-release key, and the key that verify checks an envelope with: a public key file, or
// the key that a built updater carries.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "release/internal/command_failure.hpp"
#include "release/internal/options.hpp"

namespace korvex::release {

inline constexpr std::string_view kKeyHelp =
    R"(Usage: korvex-release key (--of FILE | --public PUBLIC.jwk)

Prints the fingerprint of a publisher key: the SHA-256 of its JWK thumbprint (RFC 7638,
the canonical "crv", "kty", "x" and "y"), shortened to 16 hex digits for people, and
whether it is the development key, whose private half is published. An application's kit
and the updater beside it must hold the same key.
  --of FILE           Korvex-Updater.exe or korvex-app.dll: the key that it carries in its
                      resources; another program on the kit, such as Korvex.exe: the key
                      compiled into it. The file is read, never run.
  --public FILE       a public key file, such as the one the build was given as
                      KORVEX_PUBLISHER_JWK)";

inline constexpr std::array<OptionDefinition, 2> kKeyOptions{{{L"of", false}, {L"public", false}}};

// The report line of korvex-release key.
[[nodiscard]] CommandResult key_report(const Options& options);

// The JWK text that verify checks with: the file given by --public, or the key in the
// resources of the updater given by --updater; exactly one of them.
[[nodiscard]] expected<std::string, CommandFailure> verification_key_text(const Options& options);

}  // namespace korvex::release
