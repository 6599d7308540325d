// The feed statement's text: what the release tool writes decodes to what it wrote, and
// the strict decoder refuses every member missing, unknown or out of range.
#include "records/feed_statement.hpp"

#include <gtest/gtest.h>
#include <string>

namespace korvex {
namespace {

FeedStatement example() {
  FeedStatement statement;
  statement.channel = "beta";
  statement.envelope_sha256 = std::string(64, 'a');
  statement.version = "2.0.0";
  statement.rollout_percent = 25;
  statement.withdrawn = true;
  statement.issued_at = 1798984800;
  statement.expires_at = 1799589600;
  statement.sequence = 1798984801;
  return statement;
}

TEST(FeedStatementText, RendersOnOneLineAndDecodesBack) {
  const std::string text = render_feed_statement(example());
  EXPECT_EQ(text,
            R"({"kind": "korvex-feed-statement", "channel": "beta", "envelope_sha256": ")" +
                std::string(64, 'a') +
                R"(", "version": "2.0.0", "rollout_percent": 25, "withdrawn": true, )"
                R"("issued_at": 1798984800, "expires_at": 1799589600, "sequence": 1798984801})");
  EXPECT_EQ(decode_feed_statement(text).value_or(FeedStatement{}), example());
}

TEST(FeedStatementText, TheStrictDecoderRefusesWhatIsNotAStatement) {
  const std::string good = render_feed_statement(example());
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Row {
    const char* name;
    std::string text;
    std::string error_start;
  };
  const Row rows[] = {
      {"101 %", replaced("\"rollout_percent\": 25", "\"rollout_percent\": 101"),
       "invalid value: integer `101`, expected a percentage from 0 to 100"},
      {"no sequence", replaced(", \"sequence\": 1798984801", ""), "missing field `sequence`"},
      {"a manifest's member", replaced("\"kind\"", "\"url\""), "unknown field `url`"},
      {"a negative time", replaced("\"issued_at\": 1798984800", "\"issued_at\": -1"),
       "invalid value: integer `-1`, expected u64"},
      {"withdrawn as text", replaced("\"withdrawn\": true", "\"withdrawn\": \"yes\""),
       "invalid type: string \"yes\", expected a boolean"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto decoded = decode_feed_statement(row.text);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_TRUE(decoded.error().text().starts_with(row.error_start)) << decoded.error().text();
  }
}

TEST(FeedStatementText, TimesReadAsUtc) {
  const struct {
    std::uint64_t seconds;
    const char* text;
  } rows[] = {
      {0, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1798984799, "2027-01-03T13:59:59Z"},
      {4102444800, "2100-01-01T00:00:00Z"},
  };
  for (const auto& row : rows) EXPECT_EQ(utc_text_of_seconds(row.seconds), row.text);
}

}  // namespace
}  // namespace korvex
