// The site folder that korvex-release publish lays out for a static host: each release's
// executable at the path of its URL below the base URL, the feed of each channel at the
// top ("stable.json", "beta.json") with the release's notes beside it ("stable-notes.txt"),
// and the index of the executables placed so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/refusal.hpp"
#include "release/feed_signing.hpp"
#include "release/verified_release.hpp"

namespace korvex::release {

// A file to upload, its path in the site with '/' between the segments.
struct SiteFile {
  enum class Kind { executable, notes, feed };
  Kind kind;
  std::string path;

  friend bool operator==(const SiteFile&, const SiteFile&) = default;
};

// The Cache-Control header that a host should send with the file: a feed and its notes
// must be re-read soon, so that a new release or a halt is seen and the notes of the release
// the feed names are found; an executable never changes at its URL, so caches may keep it
// for good.
[[nodiscard]] std::string_view cache_control(SiteFile::Kind kind);

// "upload in this order ..." and one line per file with its Cache-Control header.
[[nodiscard]] std::vector<std::string> upload_lines(const std::vector<SiteFile>& uploads);

struct SiteReport {
  std::vector<std::string> lines;  // what was done, one line each
  std::vector<SiteFile> uploads;   // in upload order: executables first, feeds last
};

// The report's lines, then its upload_lines.
[[nodiscard]] std::vector<std::string> report_lines(const SiteReport& report);

// Called with a file's site path just after it has been renamed into place; the tests
// watch the order of the writes through it.
using PlacedHook = std::function<void(std::string_view site_path)>;

struct Publication {
  std::wstring site;
  std::string base_url;  // as site_base_url gives it
  VerifiedRelease release;
  std::wstring exe;  // the release's executable, already checked against the manifest
  std::uint32_t rollout_percent = 100;
  // The publisher's public key text, with which a beta feed already in the site must verify
  // before its version decides whether a stable release replaces it.
  std::string public_jwk;
  // A release older than the one a feed it replaces offers, or of the same version with
  // another executable, is published (a deliberate rollback release) rather than refused.
  bool allow_older = false;
  // The key and lifetime of the statement signed beside each feed written.
  FeedSigning signing;
  // The release's notes (read_release_notes checked them); none: published without notes.
  std::optional<std::string> notes;
};

// Lays out the release in the site, in this order, each file through a temporary file
// renamed into place (a file that holds the bytes already is left untouched): the executable
// (checked again as the updater checks a download before it takes its name; one already there must
// be this very file, since a URL once published is cached as immutable), the index, the channel's
// feed, and for a stable release the beta feed, unless that offers a newer beta. With notes, each
// feed's statement holds their SHA-256, and the notes are written beside it just before it. Earlier
// executables stay. A release that would take a feed back is refused before anything is written,
// unless the publication allows it. The caller holds the site's lock (SiteLock). Folders are
// created as needed; a link or file where a folder of the path should be is refused, so that
// nothing is written outside the site.
[[nodiscard]] RefusalOr<SiteReport> publish_to_site(const Publication& publication,
                                                    const PlacedHook& placed = {});

// Removes the executables of the index but the last `keep` placed, except those that a
// current feed names, and the folders they leave empty; the index is rewritten.
[[nodiscard]] RefusalOr<SiteReport> prune_site(const std::wstring& site, std::size_t keep);

// What rollout sets: the share of installations offered the release, or no release at all.
struct RolloutDecision {
  std::uint32_t percent = kFullRollout;
  bool withdrawn = false;
};

// Sets the share of installations that the channel's feed offers its release to, or
// withdraws it, rewriting only the feed with a new statement; its envelope stays byte for
// byte, and so does the SHA-256 of its notes, withdrawn or not: the statement still speaks
// of that release, which a later share offers again with its notes.
[[nodiscard]] RefusalOr<SiteReport> set_rollout(const std::wstring& site, std::string_view channel,
                                                RolloutDecision decision,
                                                const FeedSigning& signing);

// Signs each feed of the site again, with the decisions of its statement (a plain envelope:
// offered to all, without notes), its notes' SHA-256 included, and a new lifetime, so that
// kits do not refuse it as stale.
[[nodiscard]] RefusalOr<SiteReport> refresh_feeds(const std::wstring& site,
                                                  const FeedSigning& signing);

}  // namespace korvex::release
