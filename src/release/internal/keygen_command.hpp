// korvex-release keygen: a new signing key pair.
#pragma once

#include <array>
#include <string_view>

#include "release/internal/command_failure.hpp"
#include "release/internal/options.hpp"

namespace korvex::release {

inline constexpr std::string_view kKeygenHelp =
    R"(Usage: korvex-release keygen --private KEY --public PUBLIC.jwk

Makes a new ECDSA P-256 key pair with the Windows cryptography API and writes two files:
  --private KEY         the private key, a JWK with "kty", "crv", "x", "y" and the private
                        scalar "d"; whoever holds it can sign releases. It is never
                        printed, and an existing file is never replaced.
  --public PUBLIC.jwk   the public key {"kty":"EC","crv":"P-256","x":...,"y":...}, exactly
                        the text that the updater is built with (-DKORVEX_PUBLISHER_JWK).
                        An existing file is never replaced either.)";

inline constexpr std::array<OptionDefinition, 2> kKeygenOptions{
    {{L"private", true}, {L"public", true}}};

[[nodiscard]] CommandResult keygen(const Options& options);

}  // namespace korvex::release
