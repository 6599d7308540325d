// The usual case in one call: check the feed, download with progress, hand over to the
// updater with relaunch. The application then exits; when there is no update it goes on.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "errors/refusal.hpp"
#include "handover/hand_over.hpp"
#include "net/download_file.hpp"
#include "net/network_settings.hpp"
#include "online/check_for_update.hpp"

namespace korvex::app {

struct UpdateNowRequest {
  std::string feed_url;  // https, per channel
  std::string channel{kStableChannel};
  std::string application_version;  // the running version
  std::string job_folder;           // absolute, outside the installation folder
  net::NetworkSettings network = {};
  std::function<void(const net::DownloadProgress&)> progress = nullptr;
  const std::atomic<bool>* cancel = nullptr;  // another thread may set it
  std::function<bool()> cancelled = nullptr;  // or a flag of the caller's own
  bool retry_failed = false;           // offer and hand over a release that failed here before
  bool accept_plain_envelope = false;  // as in UpdateCheckRequest
};

struct UpdateNow {
  UpdateCheck check;  // what the feed answered
  // The updater runs and waits for this process: exit now. None when there is no update.
  std::optional<HandedOver> handed_over;
};

// check_for_update; when it offers a release, download_release into the job folder and
// hand_over with `relaunch`. A refusal of any step is the result; a download that stopped
// is resumed by the next call. The cancel ends the feed check as it ends the download.
[[nodiscard]] RefusalOr<UpdateNow> update_now(const UpdateNowRequest& request);

}  // namespace korvex::app
