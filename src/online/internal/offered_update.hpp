// The steps of update_now, which pass one offered release and one checked job folder from
// the feed check into the download and the hand-over; check_for_update, download_release
// and update_now are their adapters for the texts that an application passes.
#pragma once

#include <optional>
#include <string>

#include "contract/job_folder.hpp"
#include "errors/refusal.hpp"
#include "handover/offered_release.hpp"

namespace korvex::app {

// Of the public headers, which include this one's users (online/check_for_update.hpp,
// online/download_release.hpp, online/update_now.hpp).
struct UpdateCheckRequest;
struct UpdateCheck;
struct DownloadRequest;
struct UpdateNowRequest;
struct UpdateNow;

struct CheckedFeed {
  JobFolder folder;  // request.job_folder, checked by absolute_job_folder
  // Whether the folder existed then and its writers were checked; a folder made later is
  // checked where the download makes it.
  bool writers_checked = false;
  // The verified release, with FeedAnswer::update_available.
  std::optional<OfferedRelease> offered;
};

// check_for_update, which checks the request's texts and the job folder once; its answer
// in `check`.
[[nodiscard]] RefusalOr<CheckedFeed> fetch_and_check(const UpdateCheckRequest& request,
                                                     UpdateCheck& check);

// download_release of `release` into `folder`, which absolute_job_folder gave for `shown`
// and which is made where it is missing; its writers are checked unless `writers_checked`,
// which is then set. request's network, progress and cancel are used.
[[nodiscard]] RefusalOr<std::wstring> download_offered(const OfferedRelease& release,
                                                       const JobFolder& folder,
                                                       std::string_view shown,
                                                       bool& writers_checked,
                                                       const DownloadRequest& request);

// update_now, handing over from the installation of `application` (none: the running
// module's).
[[nodiscard]] RefusalOr<UpdateNow> update_now_from(const UpdateNowRequest& request,
                                                   const std::optional<std::wstring>& application);

}  // namespace korvex::app
