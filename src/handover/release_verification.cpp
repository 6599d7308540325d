#include "handover/release_verification.hpp"

#include "jobstate/check_counts.hpp"
#include "jobstate/inputs.hpp"
#include "jobstate/version_order.hpp"
#include "platform/expected.hpp"
#include "records/json_decoder.hpp"
#include "verify/check_staged_executable.hpp"
#include "verify/open_release.hpp"

namespace korvex::app {

RefusalOr<Envelope> decode_envelope(std::string_view text) {
  count_envelope_decoded();
  auto envelope = decode_record<Envelope>(text);
  if (!envelope) return refuse("Invalid update envelope: " + envelope.error().text());
  return std::move(*envelope);
}

RefusalOr<Manifest> open_envelope(const Envelope& envelope, std::string_view channel) {
  count_release_opened();
  KORVEX_TRY_ASSIGN(auto manifest, open_release(envelope, channel));
  return manifest;
}

RefusalOr<void> require_running_version(const std::optional<std::string>& application_version) {
  if (application_version && !application_version->empty()) return {};
  return refuse(
      "The application's running version is not given: without it the kit cannot refuse a "
      "release older than the one installed, and the updater installs any signed release.");
}

RefusalOr<void> check_newer(const Manifest& release,
                            const std::optional<std::string>& application_version) {
  KORVEX_TRY(require_running_version(application_version));
  KORVEX_TRY_ASSIGN(const auto running, application_version_numbers(*application_version));
  // The manifest's rules admit only versions of this form.
  const auto offered = version_numbers(release.version);
  if (offered && *offered > running) return {};
  return refuse("Release " + release.version + " is not newer than the running version " +
                *application_version + ".");
}

RefusalOr<void> check_download_of(const Manifest& release, const std::wstring& download,
                                  const std::optional<std::string>& application_version) {
  KORVEX_TRY(check_staged_executable(download, release));
  return check_newer(release, application_version);
}

RefusalOr<Manifest> check_offered_release(const Envelope& envelope, std::string_view channel,
                                          const std::wstring& download,
                                          const std::optional<std::string>& application_version) {
  KORVEX_TRY_ASSIGN(auto manifest, open_envelope(envelope, channel));
  KORVEX_TRY(check_download_of(manifest, download, application_version));
  return manifest;
}

RefusalOr<ReleaseRecord> check_release_record(const JobFolder& folder, const Manifest& release,
                                              bool retry, bool claimed,
                                              const std::optional<std::string>& running_version) {
  KORVEX_TRY_ASSIGN(auto record, settled_release_record(folder, claimed, running_version));
  KORVEX_TRY(check_failed_before(record, release, retry));
  return record;
}

}  // namespace korvex::app
