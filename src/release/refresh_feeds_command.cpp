#include "release/feed_signing.hpp"
#include "release/internal/release_tool.hpp"
#include "release/internal/site_command_support.hpp"
#include "release/internal/site_commands.hpp"
#include "release/site_layout.hpp"

namespace korvex::release {

CommandOutcome refresh_feeds_command(const Options& options) {
  if (const auto lifetime = options.value(L"expires-in");
      lifetime && !parse_feed_lifetime(*lifetime)) {
    return unexpected(CommandRefusal{
        kExitUsage,
        Refusal(std::nullopt, "--expires-in must be a whole number and s, m, h or d, such as 7d")});
  }
  auto signing = feed_signing(*options.value(L"private"), options.value(L"expires-in"));
  if (!signing) return unexpected(CommandRefusal{kExitRefused, std::move(signing.error())});
  auto report = refresh_feeds(*options.value(L"site"), *signing);
  if (!report) return unexpected(CommandRefusal{kExitRefused, std::move(report.error())});
  auto lines = report->lines;
  const auto uploads = upload_lines(report->uploads);
  lines.insert(lines.end(), uploads.begin(), uploads.end());
  return joined_lines(lines);
}

}  // namespace korvex::release
