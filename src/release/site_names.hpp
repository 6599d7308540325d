// The files of a site that korvex-release publish lays out, beside the executables.
#pragma once

#include <array>
#include <string_view>

namespace korvex::release {

// The feed of a channel is "{channel}.json" at the top of the site.
inline constexpr std::string_view kFeedExtension = ".json";
// The executables that publish has placed in the site, oldest first, for publish --prune.
// It describes the site to the tool and need not be uploaded (nothing secret is in it).
inline constexpr std::string_view kSiteIndexName = "korvex-site-index.txt";

// Held open by the run of publish or rollout that changes the site, and deleted when it
// ends; not a file to upload.
inline constexpr std::string_view kSiteLockName = "korvex-site.lock";

// Names that no executable may take at the top of the site: the feeds, their release notes
// (records/feed_statement.hpp), and the tool's own files.
inline constexpr std::array<std::string_view, 6> kReservedSiteNames = {
    "stable.json",    "beta.json",    "stable-notes.txt",
    "beta-notes.txt", kSiteIndexName, kSiteLockName};

}  // namespace korvex::release
