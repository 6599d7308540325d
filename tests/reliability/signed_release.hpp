// Releases that the reliability tests sign themselves, so that they can change any byte
// of the signature, of the payload or of the executable before the updater sees them.
#pragma once

#include <string>
#include <string_view>

#include "records/records.hpp"
#include "support/installation.hpp"
#include "support/release_signing.hpp"

namespace korvex::test {

// The manifest text of a release of `executable` with `version`, and its signature by the
// development publisher, as the bytes they are before base64url.
struct SignedRelease {
  std::string payload;
  Bytes signature;

  [[nodiscard]] Envelope envelope() const;
};

// Signs a release of the file at `executable` as it is now; an unreadable file or a key
// that cannot be loaded fails the running test.
[[nodiscard]] SignedRelease sign_release(const std::wstring& executable,
                                         std::string_view version = "2.0.0");

// The installation's job with the release's envelope.
[[nodiscard]] JobText job_for(const Installation& installation, const SignedRelease& release);

// Whether the updater under test trusts the development publisher, whose private half
// signs the test releases; without it no test release can be verified.
[[nodiscard]] bool built_with_development_key();

}  // namespace korvex::test
