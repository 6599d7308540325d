/*
 * Checks the options, builds the signing data from --private and --expires-in, then locks the site
 * and has refresh_feeds work on it; the report comes back as joined lines.
 */
#include "release/feed_signing.hpp"
#include "release/internal/command_failure.hpp"
#include "release/internal/site_command_support.hpp"
#include "release/internal/site_commands.hpp"
#include "release/internal/site_lock.hpp"
#include "release/site_layout.hpp"

namespace korvex::release {

CommandResult refresh_feeds_command(const Options& options) {
  // A bad lifetime ends as a usage error here, before signing data is prepared or the site is
  // locked.
  if (const auto lifetime = options.value(L"expires-in");
      lifetime && !parse_feed_lifetime(*lifetime)) {
    return usage_error(
        own_words("--expires-in must be a whole number and s, m, h or d, such as 7d"));
  }
  const auto wait = site_wait_option(options);
  if (!wait) return usage_error(own_words(wait.error().message));
  KORVEX_TRY_ASSIGN(const FeedSigning signing,
                    feed_signing(*options.value(L"private"), options.value(L"expires-in")));
  const std::wstring site = *options.value(L"site");
  // A publish or rollout at the same moment would write back the feed that it read.
  KORVEX_TRY_ASSIGN(const auto lock, lock_site(site, *wait, false));
  // The lock is a local variable, so it lasts until the report is built.
  KORVEX_TRY_ASSIGN(const SiteReport report, refresh_feeds(site, signing));
  return joined_lines(report_lines(report));
}

}  // namespace korvex::release
