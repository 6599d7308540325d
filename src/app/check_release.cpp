#include "app/check_release.hpp"

#include "app/internal/inputs.hpp"
#include "app/internal/installation.hpp"
#include "app/internal/key_match.hpp"
#include "app/internal/release_checks.hpp"
#include "app/internal/release_record.hpp"
#include "app/internal/version_order.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "records/json_decoder.hpp"
#include "verify/check_staged_executable.hpp"
#include "verify/open_release.hpp"
#include "run/job.hpp"

namespace korvex::app {

RefusalOr<Envelope> decode_envelope(std::string_view text) {
  auto envelope = decode_record<Envelope>(text);
  if (!envelope) return refuse("Invalid update envelope: " + envelope.error().text());
  return std::move(*envelope);
}

RefusalOr<Manifest> verify_release(const Envelope& envelope, std::string_view channel,
                                   const std::wstring& download) {
  auto manifest = open_release(envelope, channel);
  if (!manifest) return refuse(std::move(manifest.error()));
  if (auto matched = check_staged_executable(download, *manifest); !matched) {
    return refuse(std::move(matched.error()));
  }
  return std::move(*manifest);
}

RefusalOr<void> check_newer(const Manifest& release,
                            const std::optional<std::string>& application_version) {
  if (!application_version) return {};
  auto running = application_version_numbers(*application_version);
  if (!running) return unexpected(running.error());
  // The manifest's rules admit only versions of this form.
  const auto offered = version_numbers(release.version);
  if (offered && *offered > *running) return {};
  return refuse("Release " + release.version + " is not newer than the running version " +
                *application_version + ".");
}

RefusalOr<std::wstring> absolute_job_folder(std::string_view job_folder) {
  auto folder = path_input("The job folder", job_folder);
  if (!folder) return unexpected(folder.error());
  if (!platform::is_absolute(*folder)) {
    return refuse("The job folder must be an absolute path.");
  }
  return folder;
}

RefusalOr<Manifest> check_release(const ReleaseCheck& release) {
  auto envelope = decode_envelope(release.envelope_text);
  if (!envelope) return unexpected(envelope.error());
  auto channel = text_input("The channel", release.channel);
  if (!channel) return unexpected(channel.error());
  auto download = path_input("The downloaded executable's path", release.downloaded_exe);
  if (!download) return unexpected(download.error());
  if (!platform::is_absolute(*download)) {
    return refuse({StatusCode::invalid_job, std::string(kStagedExeNotAbsolute)});
  }
  // The updater beside the running application, where there is one, must hold the kit's
  // key: it would refuse what the kit accepts, or the other way round.
  if (const auto application = platform::own_module_path()) {
    if (const auto installation = installation_of(*application)) {
      if (auto same_key = check_updater_key(installation->updater); !same_key) {
        return unexpected(same_key.error());
      }
    }
  }
  auto manifest = verify_release(*envelope, release.channel, *download);
  if (!manifest) return manifest;
  if (auto newer = check_newer(*manifest, release.application_version); !newer) {
    return unexpected(newer.error());
  }
  if (release.job_folder) {
    auto folder = absolute_job_folder(*release.job_folder);
    if (!folder) return unexpected(folder.error());
    auto record = settled_release_record(*folder);
    if (!record) return unexpected(record.error());
    if (auto fresh = check_failed_before(*record, *manifest, release.retry_failed); !fresh) {
      return unexpected(fresh.error());
    }
  }
  return manifest;
}

}  // namespace korvex::app
