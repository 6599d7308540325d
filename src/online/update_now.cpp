#include "online/update_now.hpp"

#include "online/download_release.hpp"

namespace korvex::app {

RefusalOr<UpdateNow> update_now(const UpdateNowRequest& request) {
  UpdateNow result;
  KORVEX_TRY_ASSIGN(result.check,
                    check_for_update({.feed_url = request.feed_url,
                                      .channel = request.channel,
                                      .application_version = request.application_version,
                                      .job_folder = request.job_folder,
                                      .network = request.network,
                                      .retry_failed = request.retry_failed,
                                      .accept_plain_envelope = request.accept_plain_envelope}));
  if (!result.check.update_available()) return result;
  KORVEX_TRY_ASSIGN(const auto downloaded,
                    download_release({.envelope_text = result.check.envelope_text,
                                      .channel = request.channel,
                                      .job_folder = request.job_folder,
                                      .network = request.network,
                                      .progress = request.progress,
                                      .cancel = request.cancel,
                                      .cancelled = request.cancelled}));
  KORVEX_TRY_ASSIGN(result.handed_over,
                    hand_over({.job_folder = request.job_folder,
                               .downloaded_exe = downloaded,
                               .envelope_text = result.check.envelope_text,
                               .channel = request.channel,
                               .relaunch = true,
                               .application_version = request.application_version,
                               .retry_failed = request.retry_failed}));
  return result;
}

}  // namespace korvex::app
