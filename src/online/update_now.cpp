#include "online/update_now.hpp"

#include "handover/offered_release.hpp"
#include "handover/release_verification.hpp"
#include "online/download_release.hpp"
#include "online/internal/offered_update.hpp"
#include "platform/text.hpp"

namespace korvex::app {

RefusalOr<UpdateNow> update_now_from(const UpdateNowRequest& request,
                                     const std::optional<std::wstring>& application) {
  UpdateNow result;
  KORVEX_TRY_ASSIGN(auto feed,
                    fetch_and_check({.feed_url = request.feed_url,
                                     .channel = request.channel,
                                     .application_version = request.application_version,
                                     .job_folder = request.job_folder,
                                     .network = request.network,
                                     .retry_failed = request.retry_failed,
                                     .accept_plain_envelope = request.accept_plain_envelope,
                                     .cancel = request.cancel,
                                     .cancelled = request.cancelled},
                                    result.check));
  if (!result.check.update_available()) return result;
  const OfferedRelease& release = *feed.offered;
  KORVEX_TRY_ASSIGN(const auto downloaded,
                    download_offered(release, feed.folder, request.job_folder, feed.writers_checked,
                                     {.envelope_text = release.envelope_text,
                                      .channel = request.channel,
                                      .job_folder = request.job_folder,
                                      .network = request.network,
                                      .progress = request.progress,
                                      .cancel = request.cancel,
                                      .cancelled = request.cancelled}));
  // Before anything else: a hand-over without it is refused wherever the program runs.
  KORVEX_TRY(require_running_version(request.application_version));
  KORVEX_TRY_ASSIGN(const auto installation, installation_for(application));
  KORVEX_TRY_ASSIGN(
      result.handed_over,
      hand_over_offered(installation, release, feed.writers_checked ? &feed.folder : nullptr,
                        {.job_folder = request.job_folder,
                         .downloaded_exe = platform::narrow_lossy(downloaded),
                         .envelope_text = release.envelope_text,
                         .channel = request.channel,
                         .relaunch = true,
                         .application_version = request.application_version,
                         .retry_failed = request.retry_failed}));
  return result;
}

RefusalOr<UpdateNow> update_now(const UpdateNowRequest& request) {
  return update_now_from(request, std::nullopt);
}

}  // namespace korvex::app
