// An update envelope and executable read from files and checked by the updater's own
// verification with a given public key, as korvex-release verify and publish check them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/refusal.hpp"
#include "records/records.hpp"

namespace korvex::release {

struct VerifiedRelease {
  Manifest manifest;
  // The envelope's JSON value exactly as the file holds it, white space around it left out.
  std::string envelope_text;
  // What the executable carries for the kit's refresh (carried_report), line by line.
  std::vector<std::string> carried;
};

// Reads the envelope file, decodes the envelope, runs open_release with the public key text
// `public_jwk` and `job_channel`, then, when `exe` is given, check_staged_executable on it
// and carried_report with the public key: the updaters that hold it install the release.
// The updater's refusals come with their status codes; an envelope file that cannot be
// read, or that is not one envelope, is refused in the tool's words, naming the file.
[[nodiscard]] RefusalOr<VerifiedRelease> verify_release_files(
    std::string_view public_jwk, const std::wstring& envelope_path, std::string_view job_channel,
    const std::optional<std::wstring>& exe);

}  // namespace korvex::release
