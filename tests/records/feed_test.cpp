// The feed: a plain envelope or the envelope beside a rollout, the envelope's text kept
// exactly as it stands, and the strict decoder's errors positioned in the feed.
#include "records/feed.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace korvex {
namespace {

constexpr std::string_view kEnvelope =
    "{\n  \"status\": \"available\",\n  \"payload\": \"eyJ9\",\n  \"signature\": \"c2ln\"\n}";
const Envelope kDecoded{"available", "eyJ9", "c2ln"};

std::string decoded_error(std::string_view text) {
  const auto feed = decode_feed(text);
  return feed ? "(decoded)" : feed.error().text();
}

TEST(FeedDecoding, PlainEnvelopesAndWrappers) {
  const std::string envelope(kEnvelope);
  struct Row {
    const char* name;
    std::string text;
    std::string envelope_text;
    std::uint32_t percent;
  };
  const Row rows[] = {
      {"the envelope as sign writes it", envelope + "\n", envelope, 100},
      {"white space around the envelope", " \r\n" + envelope + " \t\n", envelope, 100},
      {"an envelope in array form", R"( ["available","eyJ9","c2ln"] )",
       R"(["available","eyJ9","c2ln"])", 100},
      {"the wrapper as publish writes it", render_feed(envelope, 50), envelope, 50},
      {"rollout first", R"({"rollout": {"percent": 7}, "envelope": )" + envelope + "}", envelope,
       7},
      {"halted", R"({"envelope":)" + envelope + R"(,"rollout":{"percent":0}})", envelope, 0},
      {"a wrapper at 100", R"({"envelope":)" + envelope + R"(,"rollout":{"percent":100}})",
       envelope, 100},
      {"the rollout in array form", R"({"envelope":)" + envelope + R"(,"rollout":[30]})", envelope,
       30},
      {"the envelope as written, spaces and escapes kept",
       R"({"envelope": { "status" : "av\u0061ilable", "payload":"eyJ9","signature":"c2ln" },
"rollout": {"percent": 5}})",
       R"({ "status" : "av\u0061ilable", "payload":"eyJ9","signature":"c2ln" })", 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto feed = decode_feed(row.text);
    ASSERT_TRUE(feed.has_value()) << feed.error().text();
    EXPECT_EQ(feed->envelope_text, row.envelope_text);
    EXPECT_EQ(feed->envelope, kDecoded);
    EXPECT_EQ(feed->rollout_percent, row.percent);
    // The envelope text is what decode_record reads the envelope from.
    EXPECT_EQ(decode_record<Envelope>(feed->envelope_text).value_or(Envelope{}), kDecoded);
  }
}

TEST(FeedDecoding, ErrorsAreTheStrictDecodersPositionedInTheFeed) {
  const std::string e(kEnvelope);
  struct Row {
    const char* name;
    std::string text;
    std::string error;
  };
  const Row rows[] = {
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"an empty object is a plain envelope without status", "{}",
       "missing field `status` at line 1 column 2"},
      {"another first key is a plain envelope", R"({"percent": 50})",
       "unknown field `percent`, expected one of `status`, `payload`, `signature` at line 1 "
       "column 10"},
      {"a string", R"("feed")",
       "invalid type: string \"feed\", expected struct Envelope at line 1 "
       "column 6"},
      {"no rollout", R"({"envelope":)" + e + "}", "missing field `rollout` at line 5 column 2"},
      {"no envelope", R"({"rollout":{"percent":5}})",
       "missing field `envelope` at line 1 column 25"},
      {"another member", R"({"envelope":)" + e + R"(,"rollout":{"percent":5},"note":1})",
       "unknown field `note`, expected one of `envelope`, `rollout` at line 5 column 32"},
      {"rollout twice", R"({"rollout":{"percent":5},"rollout":{"percent":6}})",
       "duplicate field `rollout` at line 1 column 34"},
      {"101 %", R"({"rollout":{"percent":101}})",
       "invalid value: integer `101`, expected a percentage from 0 to 100 at line 1 column 25"},
      {"a negative percentage", R"({"rollout":{"percent":-1}})",
       "invalid value: integer `-1`, expected a percentage from 0 to 100 at line 1 column 24"},
      {"a fraction", R"({"rollout":{"percent":50.5}})",
       "invalid type: floating point `50.5`, expected a percentage from 0 to 100 at line 1 "
       "column 26"},
      {"a percentage as a string", R"({"rollout":{"percent":"50"}})",
       "invalid type: string \"50\", expected a percentage from 0 to 100 at line 1 column 26"},
      {"null percentage", R"({"rollout":{"percent":null}})",
       "invalid type: null, expected a percentage from 0 to 100 at line 1 column 26"},
      {"a rollout without percent", R"({"rollout":{}})",
       "missing field `percent` at line 1 column 13"},
      {"a rollout with another member", R"({"rollout":{"share":5}})",
       "unknown field `share`, expected one of `percent` at line 1 column 19"},
      {"a rollout that is a number", R"({"rollout":50})",
       "invalid type: integer `50`, expected struct Rollout at line 1 column 13"},
      {"an envelope error keeps its place in the feed",
       "{\"rollout\":{\"percent\":5},\n\"envelope\":{\"status\":\"available\",\"extra\":1}}",
       "unknown field `extra`, expected one of `status`, `payload`, `signature` at line 2 column "
       "40"},
      {"an envelope that is a string", R"({"envelope":"x","rollout":{"percent":5}})",
       "invalid type: string \"x\", expected struct Envelope at line 1 column 15"},
      {"trailing characters", render_feed(e, 5) + "x", "trailing characters at line 9 column 1"},
      {"a syntax error inside", R"({"envelope" {})", "expected `:` at line 1 column 13"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decoded_error(row.text), row.error);
  }
}

// A plain envelope fails exactly as decode_record<Envelope> fails on it.
TEST(FeedDecoding, PlainEnvelopeErrorsAreTheEnvelopeDecodersErrors) {
  const std::string_view texts[] = {
      R"({"status":"available"})",
      R"({"status":"available","payload":"a","signature":"b","x":1})",
      R"(["available","a"])",
      R"({"status":1})",
      "{\"status\":\"available\",\n\"payload\":\"a\",\"signature\":\"b\"} x",
      "[1",
      "nul",
  };
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    const auto envelope = decode_record<Envelope>(text);
    ASSERT_FALSE(envelope.has_value());
    EXPECT_EQ(decoded_error(text), envelope.error().text());
  }
}

TEST(FeedRendering, PlainAtFullRolloutAndTheWrapperBelowKeepTheEnvelopeByteForByte) {
  EXPECT_EQ(render_feed(kEnvelope, 100), std::string(kEnvelope) + "\n");
  EXPECT_EQ(render_feed(kEnvelope, 25), "{\n\"envelope\": " + std::string(kEnvelope) +
                                            ",\n\"rollout\": {\"percent\": 25}\n}\n");
  for (std::uint32_t percent = 0; percent <= 100; ++percent) {
    SCOPED_TRACE(percent);
    const auto feed = decode_feed(render_feed(kEnvelope, percent));
    ASSERT_TRUE(feed.has_value()) << feed.error().text();
    EXPECT_EQ(feed->envelope_text, kEnvelope);
    EXPECT_EQ(feed->rollout_percent, percent);
  }
}

}  // namespace
}  // namespace korvex
