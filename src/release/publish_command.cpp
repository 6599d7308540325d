#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.hpp"
#include "records/feed.hpp"
#include "release/feed_signing.hpp"
#include "release/internal/own_version.hpp"
#include "release/internal/site_command_support.hpp"
#include "release/internal/site_commands.hpp"
#include "release/internal/site_lock.hpp"
#include "release/release_notes_files.hpp"
#include "release/site_layout.hpp"
#include "release/site_url.hpp"
#include "release/verified_release.hpp"
#include "verify/publisher_key.hpp"

namespace korvex::release {
namespace {

unexpected<CommandFailure> usage(std::string line) {
  return usage_error(own_words(std::move(line)));
}

constexpr std::uint64_t kMostKept = 1000000;

}  // namespace

RefusalOr<std::chrono::seconds> site_wait_option(const Options& options) {
  const auto value = options.value(L"site-wait");
  if (!value) return kSiteLockWait;
  const auto number = whole_number(*value, kMostSiteWait.count());
  if (!number) {
    return refuse("--site-wait must be a whole number of seconds from 0 to " +
                  std::to_string(kMostSiteWait.count()));
  }
  return std::chrono::seconds(*number);
}

CommandResult publish(const Options& options) {
  const std::wstring site = *options.value(L"site");
  std::optional<std::size_t> prune;
  if (const auto value = options.value(L"prune")) {
    const auto number = whole_number(*value, kMostKept);
    if (!number) return usage("--prune must be a whole number of executables to keep");
    prune = static_cast<std::size_t>(*number);
  }
  const auto wait = site_wait_option(options);
  if (!wait) return usage(wait.error().message);
  const bool publishing =
      options.has(L"public") || options.has(L"private") || options.has(L"envelope") ||
      options.has(L"exe") || options.has(L"base-url") || options.has(L"rollout") ||
      options.has(L"expires-in") || options.has(L"allow-older") || options.has(L"notes");
  std::vector<std::string> lines;
  std::optional<SiteLock> lock;
  if (publishing || !prune) {
    for (const std::wstring_view name : {L"public", L"private", L"envelope", L"exe", L"base-url"}) {
      if (!options.has(name)) return usage("missing --" + platform::narrow_lossy(name));
    }
    std::uint32_t percent = kFullRollout;
    if (const auto value = options.value(L"rollout")) {
      const auto number = whole_number(*value, kFullRollout);
      if (!number) return usage("--rollout must be a whole number from 0 to 100");
      percent = static_cast<std::uint32_t>(*number);
    }
    const auto base_text = platform::narrow_exact(*options.value(L"base-url"));
    if (!base_text) return usage("--base-url is not valid Unicode");
    auto base = site_base_url(*base_text);
    if (!base) return usage(base.error().message);

    if (const auto lifetime = options.value(L"expires-in");
        lifetime && !parse_feed_lifetime(*lifetime)) {
      return usage("--expires-in must be a whole number and s, m, h or d, such as 7d");
    }

    const std::wstring exe = *options.value(L"exe");
    // The key both checks the release and, in the site, the beta feed already there.
    KORVEX_TRY_ASSIGN(std::string public_text, read_input(*options.value(L"public")));

    // A beta job takes both channels: the release is checked as the applications that
    // will read its feeds check it.
    KORVEX_TRY_ASSIGN(
        VerifiedRelease verified,
        verify_release_files(public_text, *options.value(L"envelope"), kBetaChannel, exe));
    KORVEX_TRY_ASSIGN(FeedSigning signing,
                      feed_signing(*options.value(L"private"), options.value(L"expires-in")));
    // The feeds' statements must verify with the key that the release verifies with.
    const auto public_key = load_publisher_key_from(public_text);
    if (public_key && *public_key != signing.key.public_key()) {
      return refuse("--private is not the private half of --public " +
                    shown(*options.value(L"public")));
    }
    lines.push_back("ok: release " + verified.manifest.version + " (" + verified.manifest.channel +
                    ") verified; " + shown(exe) + " is its executable");
    lines.insert(lines.end(), verified.carried.begin(), verified.carried.end());
    KORVEX_TRY_ASSIGN(const auto own_version, check_own_version(exe, verified.manifest.version));
    if (own_version) lines.push_back(*own_version);
    std::optional<std::string> notes;
    if (const auto notes_file = options.value(L"notes")) {
      KORVEX_TRY_ASSIGN(notes, read_release_notes(*notes_file));
    }
    const Publication publication{site,
                                  std::move(*base),
                                  std::move(verified),
                                  exe,
                                  percent,
                                  std::move(public_text),
                                  options.has(L"allow-older"),
                                  std::move(signing),
                                  std::move(notes)};
    // A URL that has no place in the site is refused before the site folder is made.
    KORVEX_TRY(site_path_of_url(publication.release.manifest.url, publication.base_url));
    // Held to the end of the run, prune included: each step reads what it rewrites.
    KORVEX_TRY_ASSIGN(lock, lock_site(site, *wait, true));
    KORVEX_TRY_ASSIGN(const SiteReport report, publish_to_site(publication));
    const auto published = report_lines(report);
    lines.insert(lines.end(), published.begin(), published.end());
  }
  if (prune) {
    if (!lock) {
      KORVEX_TRY_ASSIGN(lock, lock_site(site, *wait, false));
    }
    KORVEX_TRY_ASSIGN(const SiteReport report, prune_site(site, *prune));
    lines.insert(lines.end(), report.lines.begin(), report.lines.end());
  }
  return joined_lines(lines);
}

}  // namespace korvex::release
