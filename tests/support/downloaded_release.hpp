// Releases as an application has downloaded them: the envelope text that goes with an
// executable file.
#pragma once

#include <string>
#include <string_view>

#include "support/release_signing.hpp"

namespace korvex::test {

// The envelope, as korvex-release writes it, of a release whose executable is the file at
// `executable`: its manifest with `version` and `channel`, signed by `key`, or by the
// development publisher when `key` is null. A file that cannot be read or a key that
// cannot sign fails the running test.
[[nodiscard]] std::string signed_envelope_for(const std::wstring& executable,
                                              std::string_view version,
                                              std::string_view channel = "stable",
                                              const SigningKey* key = nullptr);

}  // namespace korvex::test
