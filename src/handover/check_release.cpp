#include "handover/check_release.hpp"

#include "contract/job_checks.hpp"
#include "handover/installation.hpp"
#include "handover/internal/key_match.hpp"
#include "handover/release_verification.hpp"
#include "jobstate/inputs.hpp"
#include "platform/expected.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"

namespace korvex::app {

RefusalOr<Manifest> check_release(const ReleaseCheck& release) {
  KORVEX_TRY(require_running_version(release.application_version));
  KORVEX_TRY_ASSIGN(const auto envelope, decode_envelope(release.envelope_text));
  KORVEX_TRY(text_input("The channel", release.channel));
  KORVEX_TRY_ASSIGN(const auto download,
                    path_input("The downloaded executable's path", release.downloaded_exe));
  if (!platform::is_absolute(download)) {
    return refuse({StatusCode::invalid_job, std::string(kStagedExeNotAbsolute)});
  }
  // The updater beside the running application, where there is one, must hold the kit's
  // key: it would refuse what the kit accepts, or the other way round.
  if (const auto application = platform::own_module_path()) {
    if (const auto installation = installation_of(*application)) {
      KORVEX_TRY(check_updater_key(installation->updater));
    }
  }
  KORVEX_TRY_ASSIGN(auto manifest, check_offered_release(envelope, release.channel, download,
                                                         release.application_version));
  if (release.job_folder) {
    KORVEX_TRY_ASSIGN(const JobFolder folder, absolute_job_folder(*release.job_folder));
    KORVEX_TRY(check_release_record(folder, manifest, release.retry_failed, false,
                                    release.application_version));
  }
  return manifest;
}

}  // namespace korvex::app
