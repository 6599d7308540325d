// The steps of the release check, which the hand-over runs with its own checks between
// them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "contract/job_folder.hpp"
#include "errors/refusal.hpp"
#include "jobstate/release_record_file.hpp"
#include "records/records.hpp"

namespace korvex::app {

// The text decoded as the updater decodes a job's envelope member (object or array form,
// white space around it allowed).
[[nodiscard]] RefusalOr<Envelope> decode_envelope(std::string_view text);

// open_release with the built-in key and `channel`: the kit's one way to open an envelope.
[[nodiscard]] RefusalOr<Manifest> open_envelope(const Envelope& envelope, std::string_view channel);

// Refuses a check or hand-over that gives no running version (none, or empty): the
// updater installs any release that the publisher signed, an older one too, so only the
// kit's comparison keeps a signed old release from being handed over.
[[nodiscard]] RefusalOr<void> require_running_version(
    const std::optional<std::string>& application_version);

// Refuses a release that is not newer than `application_version`, and refuses as
// require_running_version does without one.
[[nodiscard]] RefusalOr<void> check_newer(const Manifest& release,
                                          const std::optional<std::string>& application_version);

// check_staged_executable on `download` for a manifest already opened, then check_newer.
[[nodiscard]] RefusalOr<void> check_download_of(
    const Manifest& release, const std::wstring& download,
    const std::optional<std::string>& application_version);

// open_envelope, then check_download_of: the release itself, whoever offers it.
[[nodiscard]] RefusalOr<Manifest> check_offered_release(
    const Envelope& envelope, std::string_view channel, const std::wstring& download,
    const std::optional<std::string>& application_version);

// The record of failed releases in the folder, settled, after refusing a release whose
// last failure there will recur, unless `retry` asks for it. `claimed` and
// `running_version` as for settled_release_record.
[[nodiscard]] RefusalOr<ReleaseRecord> check_release_record(
    const JobFolder& folder, const Manifest& release, bool retry, bool claimed = false,
    const std::optional<std::string>& running_version = std::nullopt);

}  // namespace korvex::app
