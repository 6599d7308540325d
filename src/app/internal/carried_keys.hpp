// Which publisher key a refreshed updater or DLL may bring: an updater decides which
// releases an installation accepts, so a carried one with another key than the installed
// one takes its place only with the new key's proof, and none built with the development
// key, whose private half is published, reaches a kit built with another key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "errors/refusal.hpp"
#include "verify/publisher_key.hpp"

namespace korvex::app {

// Whether the carried Korvex-Updater.exe, written at `carried`, may replace the one at
// `installed`. Both must hold a key (built_in_publisher_key). The carried one's may not
// be the development key unless `kit_key` is, and when it is not the installed one's,
// `rotation` must be a key rotation statement from the installed key to the carried key,
// signed with the carried key (verify/key_rotation_proof.hpp). The refusal says why, as
// "the embedded Korvex-Updater.exe is built with key f095573ab71c0893, the installed one
// with key 720db3677b439f80 (the development key), and Korvex.exe carries no key rotation
// statement for them".
[[nodiscard]] RefusalOr<void> check_carried_updater_key(const std::wstring& installed,
                                                        const std::wstring& carried,
                                                        std::optional<std::string_view> rotation,
                                                        const PublisherKey& kit_key);

// Whether the carried korvex-app.dll, written at `carried`, may be put in place by a kit
// built with `kit_key`: it must hold a key, and not the development key unless the kit
// does.
[[nodiscard]] RefusalOr<void> check_carried_dll_key(const std::wstring& carried,
                                                    const PublisherKey& kit_key);

// The two checks with the key built into this kit.
[[nodiscard]] RefusalOr<void> check_carried_updater_key(const std::wstring& installed,
                                                        const std::wstring& carried,
                                                        std::optional<std::string_view> rotation);
[[nodiscard]] RefusalOr<void> check_carried_dll_key(const std::wstring& carried);

}  // namespace korvex::app
