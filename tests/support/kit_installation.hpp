// The installation that the kit's tests hand over from, in this test process.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "handover/hand_over.hpp"
#include "support/installation.hpp"

namespace korvex::test {

// What a folder holds: each name with its bytes, or none for a folder.
using FolderContents = std::map<std::wstring, std::optional<std::string>>;
[[nodiscard]] FolderContents folder_contents(const std::wstring& folder);

// Test app 1 as Korvex.exe beside the real updater, test app 2 downloaded into the job
// folder as Korvex-download.exe, the envelope text of its release 2.0.0 signed by the
// development publisher, and the update-result.json of an earlier update.
struct KitInstallation : Installation {
  KitInstallation();

  std::string envelope;

  // A request that hands this release over, relaunch asked.
  [[nodiscard]] app::HandOverRequest request() const;

  // hand_over as the executable at `application` would, in this process: the job names
  // this test process as the one to wait for.
  [[nodiscard]] RefusalOr<app::HandedOver> hand_over(
      const app::HandOverRequest& request,
      const std::optional<std::wstring>& application = {}) const;

  // The job folder and the installation folder as they are now.
  [[nodiscard]] std::pair<FolderContents, FolderContents> contents() const;
};

// The text of an update-result.json that an earlier update left.
inline constexpr const char* kEarlierResult = "{\"ok\": true, \"earlier\": true}";

}  // namespace korvex::test
