// The feed statement's text: what the release tool writes decodes to what it wrote, a
// statement without notes is the text that kits before the notes' member read, and the
// strict decoder refuses every member missing, unknown or out of range.
#include "records/feed_statement.hpp"

#include <gtest/gtest.h>
#include <optional>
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

  // The notes' SHA-256 is the last member, written only when there is one.
  FeedStatement with_notes = example();
  with_notes.notes_sha256 = std::string(64, 'b');
  const std::string noted = render_feed_statement(with_notes);
  EXPECT_EQ(noted, text.substr(0, text.size() - 1) + R"(, "notes_sha256": ")" +
                       std::string(64, 'b') + "\"}");
  EXPECT_EQ(decode_feed_statement(noted).value_or(FeedStatement{}), with_notes);
}

// A member that only some statements carry: absent it is none, present it must be a
// string, in either form of the record.
TEST(FeedStatementText, TheNotesMemberMayBeAbsentButIsNeverAnythingButAString) {
  FeedStatement with_notes = example();
  with_notes.notes_sha256 = std::string(64, 'b');
  const std::string noted = render_feed_statement(with_notes);
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = noted;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string digest = "\"" + std::string(64, 'b') + "\"";
  const std::string array_form = R"(["korvex-feed-statement", "beta", ")" + std::string(64, 'a') +
                                 R"(", "2.0.0", 25, true, 1798984800, 1799589600, 1798984801)";
  struct Row {
    const char* name;
    std::string text;
    std::optional<std::string> notes;  // decoded
    std::string error_start;           // or refused
  };
  const Row rows[] = {
      {"absent", render_feed_statement(example()), std::nullopt, ""},
      {"a string", noted, std::string(64, 'b'), ""},
      {"before the others",
       "{\"notes_sha256\": " + digest + ", " + render_feed_statement(example()).substr(1),
       std::string(64, 'b'), ""},
      {"twice", "{\"notes_sha256\": " + digest + ", " + noted.substr(1), std::nullopt,
       "duplicate field `notes_sha256`"},
      {"null", replaced(digest, "null"), std::nullopt, "invalid type: null, expected a string"},
      {"a number", replaced(digest, "7"), std::nullopt,
       "invalid type: integer `7`, expected a string"},
      {"array form without it", array_form + "]", std::nullopt, ""},
      {"array form with it", array_form + ", " + digest + "]", std::string(64, 'b'), ""},
      {"array form with one more", array_form + ", " + digest + ", 1]", std::nullopt,
       "trailing characters"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto decoded = decode_feed_statement(row.text);
    if (!row.error_start.empty()) {
      ASSERT_FALSE(decoded.has_value());
      EXPECT_TRUE(decoded.error().text().starts_with(row.error_start)) << decoded.error().text();
      continue;
    }
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    FeedStatement expected = example();
    expected.notes_sha256 = row.notes;
    EXPECT_EQ(*decoded, expected);
  }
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

TEST(FeedStatementText, NotesStandBesideTheFeedThatNamesThem) {
  EXPECT_EQ(notes_name_beside("https://x.example/korvex/stable.json"),
            "https://x.example/korvex/stable-notes.txt");
  EXPECT_EQ(notes_name_beside("beta.json"), "beta-notes.txt");
  EXPECT_EQ(notes_name_beside("https://x.example/feed"), "");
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
