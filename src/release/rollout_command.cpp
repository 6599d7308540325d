#include <cstdint>
#include <optional>
#include <string>

#include "platform/text.hpp"
#include "records/feed.hpp"
#include "records/records.hpp"
#include "release/feed_signing.hpp"
#include "release/internal/site_command_support.hpp"
#include "release/internal/site_commands.hpp"
#include "release/internal/site_lock.hpp"
#include "release/site_layout.hpp"

namespace korvex::release {

CommandResult rollout(const Options& options) {
  const auto usage = [](std::string line) { return usage_error(own_words(std::move(line))); };
  const std::wstring channel = *options.value(L"channel");
  if (channel != L"stable" && channel != L"beta") return usage("--channel must be stable or beta");
  const bool withdraw = options.has(L"withdraw");
  if (withdraw == options.has(L"percent")) return usage("give either --percent or --withdraw");
  std::optional<std::uint64_t> percent = 0;
  if (!withdraw) {
    percent = whole_number(*options.value(L"percent"), kFullRollout);
    if (!percent) return usage("--percent must be a whole number from 0 to 100");
  }

  const auto wait = site_wait_option(options);
  if (!wait) return usage(wait.error().message);
  KORVEX_TRY_ASSIGN(const FeedSigning signing,
                    feed_signing(*options.value(L"private"), options.value(L"expires-in")));

  const std::wstring site = *options.value(L"site");
  // A publish at the same moment would write back the feed that it read before this one.
  KORVEX_TRY_ASSIGN(const auto lock, lock_site(site, *wait, false));
  KORVEX_TRY_ASSIGN(const SiteReport report,
                    set_rollout(site, platform::narrow_lossy(channel),
                                {static_cast<std::uint32_t>(*percent), withdraw}, signing));
  return joined_lines(report_lines(report));
}

}  // namespace korvex::release
