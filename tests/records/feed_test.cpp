// The feed: a plain envelope or the envelope beside the publisher's signed statement, the
// envelope's text kept exactly as it stands, and the strict decoder's errors positioned in
// the feed.
#include "records/feed.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace korvex {
namespace {

constexpr std::string_view kEnvelope =
    "{\n  \"status\": \"available\",\n  \"payload\": \"eyJ9\",\n  \"signature\": \"c2ln\"\n}";
const Envelope kDecoded{"available", "eyJ9", "c2ln"};
const SignedStatement kStatement{"c3Q", "c2lnMg"};
constexpr std::string_view kStatementText = R"({"payload":"c3Q","signature":"c2lnMg"})";

std::string decoded_error(std::string_view text) {
  const auto feed = decode_feed(text);
  return feed ? "(decoded)" : feed.error().text();
}

TEST(FeedDecoding, PlainEnvelopesAndWrappers) {
  const std::string envelope(kEnvelope);
  const std::string statement(kStatementText);
  struct Row {
    const char* name;
    std::string text;
    std::string envelope_text;
    bool with_statement;
  };
  const Row rows[] = {
      {"the envelope as sign writes it", envelope + "\n", envelope, false},
      {"white space around the envelope", " \r\n" + envelope + " \t\n", envelope, false},
      {"an envelope in array form", R"( ["available","eyJ9","c2ln"] )",
       R"(["available","eyJ9","c2ln"])", false},
      {"the wrapper as publish writes it", render_feed(envelope, kStatement), envelope, true},
      {"statement first", R"({"statement": )" + statement + R"(, "envelope": )" + envelope + "}",
       envelope, true},
      {"the statement in array form",
       R"({"envelope":)" + envelope + R"(,"statement":["c3Q","c2lnMg"]})", envelope, true},
      {"the envelope as written, spaces and escapes kept",
       R"({"envelope": { "status" : "av\u0061ilable", "payload":"eyJ9","signature":"c2ln" },
"statement": {"payload":"c3Q","signature":"c2lnMg"}})",
       R"({ "status" : "av\u0061ilable", "payload":"eyJ9","signature":"c2ln" })", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto feed = decode_feed(row.text);
    ASSERT_TRUE(feed.has_value()) << feed.error().text();
    EXPECT_EQ(feed->envelope_text, row.envelope_text);
    EXPECT_EQ(feed->envelope, kDecoded);
    EXPECT_EQ(feed->statement.has_value(), row.with_statement);
    if (row.with_statement) {
      EXPECT_EQ(*feed->statement, kStatement);
    }
    // The envelope text is what decode_record reads the envelope from.
    EXPECT_EQ(decode_record<Envelope>(feed->envelope_text).value_or(Envelope{}), kDecoded);
  }
}

TEST(FeedDecoding, ErrorsAreTheStrictDecodersPositionedInTheFeed) {
  const std::string e(kEnvelope);
  const std::string s(kStatementText);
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
      {"the unsigned rollout of earlier feeds is a plain envelope's unknown member",
       R"({"rollout": {"percent": 50}})",
       "unknown field `rollout`, expected one of `status`, `payload`, `signature` at line 1 "
       "column 10"},
      {"a string", R"("feed")",
       "invalid type: string \"feed\", expected struct Envelope at line 1 "
       "column 6"},
      {"no statement", R"({"envelope":)" + e + "}", "missing field `statement` at line 5 column 2"},
      {"no envelope", R"({"statement":)" + s + "}", "missing field `envelope` at line 1 column 52"},
      {"another member", R"({"envelope":)" + e + R"(,"statement":)" + s + R"(,"note":1})",
       "unknown field `note`, expected one of `envelope`, `statement` at line 5 column 59"},
      {"an unsigned rollout beside them", R"({"envelope":)" + e + R"(,"rollout":{"percent":5}})",
       "unknown field `rollout`, expected one of `envelope`, `statement` at line 5 column 11"},
      {"statement twice", R"({"statement":)" + s + R"(,"statement":)" + s + "}",
       "duplicate field `statement` at line 1 column 63"},
      {"a statement without signature", R"({"statement":{"payload":"a"}})",
       "missing field `signature` at line 1 column 28"},
      {"a statement with another member", R"({"statement":{"percent":5}})",
       "unknown field `percent`, expected one of `payload`, `signature` at line 1 column 23"},
      {"a statement that is a number", R"({"statement":50})",
       "invalid type: integer `50`, expected struct SignedStatement at line 1 column 15"},
      {"an envelope error keeps its place in the feed",
       "{\"statement\":" + s + ",\n\"envelope\":{\"status\":\"available\",\"extra\":1}}",
       "unknown field `extra`, expected one of `status`, `payload`, `signature` at line 2 column "
       "40"},
      {"an envelope that is a string", R"({"envelope":"x","statement":)" + s + "}",
       "invalid type: string \"x\", expected struct Envelope at line 1 column 15"},
      {"trailing characters", render_feed(e, kStatement) + "x",
       "trailing characters at line 9 column 1"},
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

TEST(FeedRendering, TheWrapperKeepsTheEnvelopeByteForByte) {
  EXPECT_EQ(render_feed(kEnvelope, kStatement),
            "{\n\"envelope\": " + std::string(kEnvelope) +
                ",\n\"statement\": {\"payload\": \"c3Q\", \"signature\": \"c2lnMg\"}\n}\n");
  const auto feed = decode_feed(render_feed(kEnvelope, kStatement));
  ASSERT_TRUE(feed.has_value()) << feed.error().text();
  EXPECT_EQ(feed->envelope_text, kEnvelope);
  EXPECT_EQ(feed->statement, kStatement);
}

}  // namespace
}  // namespace korvex
