// korvex-release publish and rollout: the commands that lay out and change a site for a
// static host (see site_layout.hpp).
#pragma once

#include <array>
#include <chrono>
#include <string_view>

#include "release/internal/command_failure.hpp"
#include "release/internal/options.hpp"
#include "release/internal/site_lock.hpp"

namespace korvex::release {

inline constexpr std::array<OptionDefinition, 12> kPublishOptions{{{L"public", false},
                                                                   {L"private", false},
                                                                   {L"envelope", false},
                                                                   {L"exe", false},
                                                                   {L"site", true},
                                                                   {L"base-url", false},
                                                                   {L"rollout", false},
                                                                   {L"prune", false},
                                                                   {L"allow-older", false, true},
                                                                   {L"site-wait", false},
                                                                   {L"expires-in", false},
                                                                   {L"notes", false}}};

inline constexpr std::string_view kPublishHelp =
    R"(Usage: korvex-release publish --public PUBLIC.jwk --private KEY --envelope envelope.json
                             --exe FILE --site DIR --base-url URL [--rollout PERCENT]
                             [--expires-in 7d] [--prune N] [--allow-older]
                             [--site-wait SECONDS] [--notes NOTES.txt]
       korvex-release publish --site DIR --prune N [--site-wait SECONDS]

Verifies the release as "korvex-release verify --job-channel beta" does (the envelope,
its signature with the public key, the manifest's rules, and the executable) and refuses
with the same line; then lays out DIR for a static host that serves it at URL:
  - the executable at the path of the manifest's url below URL;
  - DIR/{channel}.json, the feed of the release's channel;
  - for a stable release also DIR/beta.json, unless it offers a newer beta.
Each feed is the envelope beside a statement signed with the private key: the channel,
the envelope's SHA-256 and version, the share, when it was issued and when it expires,
a sequence number that grows, and with --notes the notes' SHA-256. Applications refuse a feed whose statement has
expired: run refresh-feeds before then.
The executable is written first and the feeds last, each through a temporary file renamed
into place, so that a host serving DIR never offers a feed whose executable (or notes) is
not there.
Earlier executables stay, for applications still downloading them. A file that already
holds the bytes to be written is left untouched, its time too. Prints the upload order
(executables first, then notes, feeds last) and the Cache-Control header of each file.
The executable's version resource must agree with the release's version (see
korvex-release manifest --help). A release older than the one that a feed it would
replace offers, or of the same version with another executable, is refused unless
--allow-older is given. One run at a time changes a site: publish, rollout and
refresh-feeds hold DIR/korvex-site.lock while they run, and a second run waits for the
first.
  --public FILE       the publisher's public key, as the updater is built with it
  --private KEY       its private half, which signs the feeds' statements
  --envelope FILE     the update envelope made by sign
  --exe FILE          the release executable that the envelope describes
  --site DIR          the site folder (created if missing; its parent must exist)
  --base-url URL      the https URL at which DIR is served; required, so that every
                      release of a site is laid out below the same root. The manifest's
                      url must lie under it, and map to a file safely: letters, digits,
                      - . _ ~ and / only, no .. or empty segment, no query, fragment or
                      percent-encoding
  --rollout PERCENT   offer the release to this share of installations, 0 to 100
                      (default 100)
  --expires-in TIME   how long the statements stay valid: a whole number and s, m, h
                      or d (default 7d)
  --prune N           afterwards remove all but the last N executables placed in DIR,
                      never one that a feed names; given alone, only prunes
  --allow-older       publish a deliberate rollback release: older than the release a
                      feed offers (or of its version with another executable). An
                      installation that has the newer one keeps it; new installations
                      get this one
  --site-wait SECONDS how long to wait for another run that holds the site before
                      refusing (default 60)
  --notes FILE        the release notes that the kit's update dialog shows: plain text or
                      a little Markdown (# headings, - lists, [text](https://...) links),
                      UTF-8, at most 16 KiB. Written beside each feed written, as
                      DIR/{channel}-notes.txt, their SHA-256 in the feed's statement; the
                      kit shows no notes whose SHA-256 the statement does not name. Kits
                      older than this tool refuse a statement that names notes: give
                      --notes once the applications run a kit that reads them
DIR/korvex-site-index.txt lists the executables placed, for --prune.)";

inline constexpr std::array<OptionDefinition, 7> kRolloutOptions{{{L"site", true},
                                                                  {L"channel", true},
                                                                  {L"percent", false},
                                                                  {L"withdraw", false, true},
                                                                  {L"private", true},
                                                                  {L"expires-in", false},
                                                                  {L"site-wait", false}}};

inline constexpr std::string_view kRolloutHelp =
    R"(Usage: korvex-release rollout --site DIR --channel C --percent P --private KEY
                             [--expires-in 7d] [--site-wait SECONDS]
       korvex-release rollout --site DIR --channel C --withdraw --private KEY
                             [--expires-in 7d] [--site-wait SECONDS]

Changes the share of installations that the feed DIR/{C}.json offers its release to: the
envelope in the feed stays byte for byte, and the statement beside it is signed anew with
the private key, with the new share and a higher sequence number, so that a host can
neither change the share nor serve the earlier statement to a kit that saw this one. An
installation is offered the release when its bucket (from its random installation id and
the release's version) is below P, so widening only adds installations. --percent 0 halts the release: no installation is
offered it; those that installed it keep it. --withdraw says that the channel offers no
release at all ("no release"); a later --percent offers it again. The statement keeps
the SHA-256 of the release's notes throughout, withdrawn too.
  --site DIR          the site folder that publish laid out
  --channel C         stable or beta
  --percent P         a whole number from 0 to 100
  --withdraw          offer no release on the channel
  --private KEY       the publisher's private key, the one that signed the release
  --expires-in TIME   how long the statement stays valid (default 7d)
  --site-wait SECONDS how long to wait for a publish or rollout that holds the site
                      (DIR/korvex-site.lock) before refusing (default 60))";

inline constexpr std::array<OptionDefinition, 4> kRefreshFeedsOptions{
    {{L"site", true}, {L"private", true}, {L"expires-in", false}, {L"site-wait", false}}};

inline constexpr std::string_view kRefreshFeedsHelp =
    R"(Usage: korvex-release refresh-feeds --site DIR --private KEY [--expires-in 7d]
                                   [--site-wait SECONDS]

Signs the statement of each feed in DIR (stable.json, beta.json) again with the same
decisions (the release, its share, whether it is withdrawn, its notes' SHA-256), a new
expiry and a higher sequence number. Applications refuse a feed whose statement has expired, as a sign that
the host serves a stale feed: run this from a scheduled job well before the expiry (daily
for the default of 7 days), then upload the feeds. The private key must be at hand.
  --site DIR          the site folder that publish laid out
  --private KEY       the publisher's private key, the one that signed the releases
  --expires-in TIME   how long the statements stay valid: a whole number and s, m, h
                      or d (default 7d)
  --site-wait SECONDS how long to wait for a publish or rollout that holds the site
                      (DIR/korvex-site.lock) before refusing (default 60))";

// The most that --site-wait takes: a day.
inline constexpr std::chrono::seconds kMostSiteWait{86400};

// --site-wait, or kSiteLockWait without it; a refusal is the usage error's line.
[[nodiscard]] RefusalOr<std::chrono::seconds> site_wait_option(const Options& options);

[[nodiscard]] CommandResult publish(const Options& options);
[[nodiscard]] CommandResult rollout(const Options& options);
[[nodiscard]] CommandResult refresh_feeds_command(const Options& options);

}  // namespace korvex::release
