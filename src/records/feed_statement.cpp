#include "records/feed_statement.hpp"

#include <array>
#include <cstdio>
#include <span>

#include "records/internal/json_reader.hpp"
#include "records/internal/record_decoder.hpp"
#include "records/json_writer.hpp"

namespace korvex {
namespace json {

using enum MemberKind;

namespace {

bool read_statement_percent(Reader& reader, FeedStatement& statement) {
  std::uint64_t value = 0;
  if (!detail::read_unsigned(reader, value, kFullRollout, "a percentage from 0 to 100")) {
    return false;
  }
  statement.rollout_percent = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace

template <>
struct RecordLayout<FeedStatement> {
  static constexpr std::string_view kName = "FeedStatement";
  static constexpr UnknownMembers kUnknownMembers = UnknownMembers::refuse;
  static constexpr std::array kMembers{
      member<string, &FeedStatement::kind>("kind"),
      member<string, &FeedStatement::channel>("channel"),
      member<string, &FeedStatement::envelope_sha256>("envelope_sha256"),
      member<string, &FeedStatement::version>("version"),
      MemberDescriptor<FeedStatement>{"rollout_percent", u32, &read_statement_percent, nullptr},
      member<boolean, &FeedStatement::withdrawn>("withdrawn"),
      member<u64, &FeedStatement::issued_at>("issued_at"),
      member<u64, &FeedStatement::expires_at>("expires_at"),
      member<u64, &FeedStatement::sequence>("sequence"),
      optional_member<string, &FeedStatement::notes_sha256>("notes_sha256"),
  };
};

}  // namespace json

expected<FeedStatement, DecodeError> decode_feed_statement(std::string_view bytes) {
  json::Reader reader(bytes);
  FeedStatement statement;
  if (!json::read_record(reader, statement) || !reader.finish()) {
    return unexpected(reader.error());
  }
  return statement;
}

std::string render_feed_statement(const FeedStatement& statement) {
  const std::string_view notes =
      statement.notes_sha256 ? std::string_view(*statement.notes_sha256) : std::string_view();
  const std::array<JsonMember, 10> members{{
      {"kind", std::string_view(statement.kind)},
      {"channel", std::string_view(statement.channel)},
      {"envelope_sha256", std::string_view(statement.envelope_sha256)},
      {"version", std::string_view(statement.version)},
      {"rollout_percent", std::uint64_t{statement.rollout_percent}},
      {"withdrawn", statement.withdrawn},
      {"issued_at", statement.issued_at},
      {"expires_at", statement.expires_at},
      {"sequence", statement.sequence},
      {"notes_sha256", notes},
  }};
  // Without notes, the text that kits older than the member read.
  const std::size_t count = statement.notes_sha256 ? members.size() : members.size() - 1;
  return render_json_line(std::span(members).first(count));
}

std::string notes_name_beside(std::string_view feed) {
  constexpr std::string_view kFeedSuffix = ".json";
  if (!feed.ends_with(kFeedSuffix)) return {};
  feed.remove_suffix(kFeedSuffix.size());
  return std::string(feed) + "-notes.txt";
}

std::string utc_text_of_seconds(std::uint64_t seconds) {
  // Days to a civil date in the proleptic Gregorian calendar (H. Hinnant's algorithm).
  const std::int64_t days = static_cast<std::int64_t>(seconds / 86400);
  const std::uint64_t in_day = seconds % 86400;
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02llu:%02llu:%02lluZ",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<unsigned long long>(in_day / 3600),
                static_cast<unsigned long long>(in_day / 60 % 60),
                static_cast<unsigned long long>(in_day % 60));
  return text;
}

}  // namespace korvex
