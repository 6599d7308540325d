// One publish or rollout at a time on a site: each reads the feeds and the index that it
// then rewrites, so that two at once would each write back what it read and lose the
// other's work.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "errors/refusal.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::release {

// How long a run waits by default for another that holds the site: a publish copies one
// executable and writes a few small files.
inline constexpr std::chrono::seconds kSiteLockWait{60};

// Held while the object lives: the open handle of the site's lock file, without sharing
// and deleted when closed. A file that a run left behind (a power cut before the close)
// holds nothing: the next run opens it and takes the lock.
class SiteLock {
 public:
  // Takes the lock of `site`, a folder that exists, trying again for up to `wait` while
  // another run holds it, then refusing with a line that says so.
  [[nodiscard]] static RefusalOr<SiteLock> take(const std::wstring& site,
                                                std::chrono::seconds wait);

 private:
  explicit SiteLock(platform::unique_file file) : file_(std::move(file)) {}

  platform::unique_file file_;
};

// The lock of `site` for a run of publish or rollout. `create`: the run lays out the site,
// whose folder is made first (its parent must exist). Otherwise a site that does not exist
// has nothing to lose, and no lock is needed.
[[nodiscard]] RefusalOr<std::optional<SiteLock>> lock_site(const std::wstring& site,
                                                           std::chrono::seconds wait, bool create);

}  // namespace korvex::release
