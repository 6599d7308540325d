// korvex-release rotation: the key rotation statement with which a release hands its
// installations from the publisher key that they hold to a new one.
#pragma once

#include <array>
#include <string_view>

#include "release/internal/command_failure.hpp"
#include "release/internal/options.hpp"

namespace korvex::release {

inline constexpr std::array<OptionDefinition, 3> kRotationOptions{
    {{L"from", true}, {L"to", true}, {L"out", true}}};

inline constexpr std::string_view kRotationHelp =
    R"(Usage: korvex-release rotation --from OLD.jwk --to NEW.private.jwk --out rotation.json

Writes the key rotation statement that lets installations whose updater holds the
old publisher key put in place an updater built with the new one: the fingerprints of
both keys, signed with the new private key. Embed it beside that updater
(korvex_embed_updater(<target> UPDATER ... ROTATION rotation.json)) and sign the
release with the old key, so that the release's signature covers the statement too.
Without it, the kit's refresh refuses the updater, and sign, verify and publish refuse
the release.
  --from FILE   the old public key, as the installed updaters are built with it
  --to FILE     the new private key made by keygen; its public half is the key that the
                carried updater is built with. The development key is refused: its
                private half is published.
  --out FILE    the statement to write (replaced if it exists))";

[[nodiscard]] CommandResult rotation(const Options& options);

}  // namespace korvex::release
