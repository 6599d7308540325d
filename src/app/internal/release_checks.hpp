// The steps of the release check that the hand-over shares.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "errors/refusal.hpp"
#include "records/records.hpp"

namespace korvex::app {

// The text decoded as the updater decodes a job's envelope member (object or array form,
// white space around it allowed).
[[nodiscard]] RefusalOr<Envelope> decode_envelope(std::string_view text);

// open_release with the built-in key and `channel`, then check_staged_executable on
// `download`.
[[nodiscard]] RefusalOr<Manifest> verify_release(const Envelope& envelope, std::string_view channel,
                                                 const std::wstring& download);

// Refuses a release that is not newer than `application_version`, when one is given.
[[nodiscard]] RefusalOr<void> check_newer(const Manifest& release,
                                          const std::optional<std::string>& application_version);

// The job folder that the application names, as a path for the system; it must be
// absolute.
[[nodiscard]] RefusalOr<std::wstring> absolute_job_folder(std::string_view job_folder);

}  // namespace korvex::app
