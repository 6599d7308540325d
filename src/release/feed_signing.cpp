#include "release/feed_signing.hpp"

#include <algorithm>
#include <limits>

#include "platform/clock.hpp"
#include "platform/text.hpp"
#include "release/internal/site_command_support.hpp"
#include "verify/base64url.hpp"
#include "verify/open_feed_statement.hpp"
#include "verify/sha256.hpp"

namespace korvex::release {
namespace {

constexpr std::uint64_t kNanosecondsPerSecond = 1000000000;
constexpr std::uint64_t kLongestLifetime = 10ull * 366 * 24 * 60 * 60;

std::uint64_t now_seconds() { return platform::system_time_nanoseconds() / kNanosecondsPerSecond; }

std::string envelope_sha256(std::string_view envelope_text) {
  return sha256_hex(sha256(platform::bytes_of(envelope_text)));
}

}  // namespace

std::optional<std::uint64_t> parse_feed_lifetime(std::wstring_view text) {
  if (text.size() < 2) return std::nullopt;
  std::uint64_t unit = 0;
  switch (text.back()) {
    case L's': unit = 1; break;
    case L'm': unit = 60; break;
    case L'h': unit = 60 * 60; break;
    case L'd': unit = 24 * 60 * 60; break;
    default: return std::nullopt;
  }
  const auto number = whole_number(text.substr(0, text.size() - 1), kLongestLifetime);
  if (!number || *number == 0 || *number > kLongestLifetime / unit) return std::nullopt;
  return *number * unit;
}

FeedDecision decision_of(const FeedStatement& statement) {
  return {statement.channel, statement.version, statement.rollout_percent, statement.withdrawn,
          statement.notes_sha256};
}

RefusalOr<FeedSigning> feed_signing(const std::wstring& private_path,
                                    const std::optional<std::wstring>& expires_in) {
  FeedSigning signing;
  if (expires_in) {
    const auto lifetime = parse_feed_lifetime(*expires_in);
    if (!lifetime) {
      return refuse("--expires-in must be a whole number and s, m, h or d, such as 7d");
    }
    signing.lifetime_seconds = *lifetime;
  }
  KORVEX_TRY_ASSIGN(signing.key, read_private_key(private_path));
  return signing;
}

RefusalOr<std::optional<FeedStatement>> feed_statement_of(const Feed& feed,
                                                          const FeedSigning& signing,
                                                          std::string_view shown_path) {
  if (!feed.statement) return std::optional<FeedStatement>();
  auto statement = open_feed_statement_with_key(*feed.statement, signing.key.public_jwk());
  if (!statement) {
    return refuse(std::string(shown_path) +
                  " holds a statement that does not verify with the key (" +
                  error_line(statement.error()) + "); remove it to write the feed anew");
  }
  if (statement->envelope_sha256 != envelope_sha256(feed.envelope_text)) {
    return refuse(std::string(shown_path) +
                  " holds an envelope that is not the one its statement names; remove it to "
                  "write the feed anew");
  }
  return std::optional<FeedStatement>(std::move(*statement));
}

RefusalOr<SignedFeed> signed_feed_text(std::string_view envelope_text, const FeedDecision& decision,
                                       const FeedSigning& signing,
                                       const std::optional<FeedStatement>& previous) {
  const std::uint64_t now = now_seconds();
  const std::uint64_t last = previous ? previous->sequence : 0;
  if (last == std::numeric_limits<std::uint64_t>::max()) {
    return refuse("the feed's statement has the largest sequence number; no later one exists");
  }
  FeedStatement statement;
  statement.channel = decision.channel;
  statement.envelope_sha256 = envelope_sha256(envelope_text);
  statement.version = decision.version;
  statement.rollout_percent = decision.rollout_percent;
  statement.withdrawn = decision.withdrawn;
  statement.notes_sha256 = decision.notes_sha256;
  statement.issued_at = now;
  statement.expires_at = now + signing.lifetime_seconds;
  statement.sequence = std::max(last + 1, now);

  const std::string text = render_feed_statement(statement);
  KORVEX_TRY_ASSIGN_WITH(const auto signature, sign_bytes(signing.key, platform::bytes_of(text)),
                         refuse_with("cannot sign the feed statement: "));
  const SignedStatement signed_statement{encode_base64url(platform::bytes_of(text)),
                                         encode_base64url(signature)};
  return SignedFeed{render_feed(envelope_text, signed_statement), std::move(statement)};
}

RefusalOr<SignedFeed> kept_or_signed_feed(const Feed& present, const FeedDecision& decision,
                                          const FeedSigning& signing,
                                          const std::optional<FeedStatement>& previous) {
  if (previous && present.statement) {
    const bool fresh = previous->expires_at >= now_seconds() + signing.lifetime_seconds / 2;
    if (decision_of(*previous) == decision && fresh) {
      return SignedFeed{render_feed(present.envelope_text, *present.statement), *previous};
    }
  }
  return signed_feed_text(present.envelope_text, decision, signing, previous);
}

std::string statement_summary(const FeedStatement& statement) {
  return "signed until " + utc_text_of_seconds(statement.expires_at) + ", sequence " +
         std::to_string(statement.sequence);
}

}  // namespace korvex::release
