// One offered release, decoded and verified once where it enters the kit, and passed as
// it is from the feed check into the download and the hand-over.
#pragma once

#include <optional>
#include <string>

#include "contract/job_folder.hpp"
#include "errors/refusal.hpp"
#include "handover/hand_over_types.hpp"
#include "handover/installation.hpp"
#include "records/records.hpp"

namespace korvex::app {

struct OfferedRelease {
  std::string envelope_text;  // exactly as received: what the job carries
  Envelope envelope;          // the same, decoded
  Manifest manifest;          // its manifest, opened with the built-in key for `channel`
  std::string channel;
  std::string source;  // where it came from: the feed's URL
};

// The installation of the executable at `application`, or of the running module without
// one, as hand_over finds it.
[[nodiscard]] RefusalOr<Installation> installation_for(
    const std::optional<std::wstring>& application = std::nullopt);

// hand_over_installation for a release that was verified where it entered the kit, into
// `checked_folder`, which absolute_job_folder gave for request.job_folder after checking its
// writers (none: the folder is checked here): neither the envelope nor the job folder's
// writers are checked again. The download is, since it lies on disk,
// and so are the job's paths by the updater's rules, whose words a refusal must have; the
// updater checks everything again in its own process.
[[nodiscard]] RefusalOr<HandedOver> hand_over_offered(const Installation& installation,
                                                      const OfferedRelease& release,
                                                      const JobFolder* checked_folder,
                                                      const HandOverRequest& request);

}  // namespace korvex::app
