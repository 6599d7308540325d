// The key rotation statement: what the rotation command writes reads back as it was, the
// strict decoder's errors, and the signed text, which no JSON document can be.
#include "records/key_rotation.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace korvex {
namespace {

// These two must differ, or the comparison with the keys swapped at the end of the signed text
// test would compare equal texts.
const std::string kFrom(64, 'a');
const std::string kTo(64, 'b');

// Folds both outcomes into one string, so a row that decodes against expectation shows up as a
// mismatch with "(decoded)" and no error is read from a result that holds none.
std::string decoded_error(std::string_view text) {
  const auto statement = decode_key_rotation(text);
  return statement ? "(decoded)" : statement.error().text();
}

TEST(KeyRotationRecord, ReadsBackAsWrittenAndInArrayForm) {
  const KeyRotation statement{kKeyRotationSchema, kFrom, kTo, "c2ln"};
  const std::string text = render_key_rotation(statement);
  EXPECT_EQ(text, "{\n  \"schema\": 1,\n  \"from\": \"" + kFrom + "\",\n  \"to\": \"" + kTo +
                      "\",\n  \"signature\": \"c2ln\"\n}\n");
  // The empty fallback statement turns a failed decode into an ordinary mismatch.
  EXPECT_EQ(decode_key_rotation(text).value_or(KeyRotation{}), statement);
  // Without member names the elements are taken by position: schema, from, to, signature.
  EXPECT_EQ(decode_key_rotation("[1, \"" + kFrom + "\", \"" + kTo + "\", \"c2ln\"]")
                .value_or(KeyRotation{}),
            statement);
}

TEST(KeyRotationRecord, ErrorsAreTheStrictDecoders) {
  struct Row {
    const char* name;
    std::string text;
    std::string error;
  };
  // A missing member is reported at the closing brace, here byte 37, but a repeated one as soon as
  // its name is read: the second "from" ends at byte 33, before its value.
  const Row rows[] = {
      {"a member missing", R"({"schema": 1, "from": "a", "to": "b"})",
       "missing field `signature` at line 1 column 37"},
      {"a member beyond", R"({"schema": 1, "from": "a", "to": "b", "signature": "c", "by": "d"})",
       "unknown field `by`, expected one of `schema`, `from`, `to`, `signature` at line 1 column "
       "60"},
      {"a member twice", R"({"schema": 1, "from": "a", "from": "b"})",
       "duplicate field `from` at line 1 column 33"},
      {"a number for a fingerprint", R"({"schema": 1, "from": 7, "to": "b", "signature": "c"})",
       "invalid type: integer `7`, expected a string at line 1 column 23"},
      {"text after it", R"({"schema": 1, "from": "a", "to": "b", "signature": "c"} {})",
       "trailing characters at line 1 column 57"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decoded_error(row.text), row.error);
  }
}

TEST(KeyRotationRecord, TheSignedTextNamesBothKeysAndIsNoJson) {
  const std::string text = key_rotation_signed_text(kFrom, kTo);
  EXPECT_EQ(text, "korvex key rotation 1\nfrom " + kFrom + "\nto " + kTo + "\n");
  // Swapping the keys must change the text, so a signature for one direction does not fit the
  // other.
  EXPECT_NE(text, key_rotation_signed_text(kTo, kFrom));
  // The text begins with a bare word, which no JSON value can do.
  EXPECT_FALSE(decode_json_value(text).has_value());
}

}  // namespace
}  // namespace korvex
