// The signed statement of release notes: what verifies, and each way one does not.
#include "verify/notes_statement.hpp"

#include <array>
#include <gtest/gtest.h>

#include "records/json_writer.hpp"
#include "support/release_signing.hpp"
#include "verify/base64url.hpp"
#include "verify/sha256.hpp"

namespace korvex {
namespace {

std::string statement_of(std::string_view payload, const test::SigningKey& key) {
  const std::string payload_text = encode_base64url(test::bytes_of(payload));
  const std::string signature_text = encode_base64url(test::sign(key, test::bytes_of(payload)));
  const std::array<JsonMember, 2> members = {
      JsonMember{"payload", std::string_view(payload_text)},
      JsonMember{"signature", std::string_view(signature_text)}};
  return render_pretty_json(members);
}

std::string digest(std::string_view notes) { return sha256_hex(sha256(test::bytes_of(notes))); }

TEST(NotesStatement, OnlyTheSignedNotesOfTheOfferedReleaseVerify) {
  const auto key = test::generate_signing_key();
  const auto other = test::generate_signing_key();
  ASSERT_TRUE(key && other);
  const std::string notes = "- Faster start\n";
  const std::string good =
      statement_of(notes_statement_payload("stable", "2.0.0", digest(notes)), *key);
  ASSERT_TRUE(verify_notes_statement(good, notes, "stable", "2.0.0", key->public_key()));

  const struct {
    const char* why;
    std::string statement;
    std::string notes;
  } cases[] = {
      {"notes changed", good, "- Faster start!\n"},
      {"another key",
       statement_of(notes_statement_payload("stable", "2.0.0", digest(notes)), *other), notes},
      {"another version",
       statement_of(notes_statement_payload("stable", "1.9.0", digest(notes)), *key), notes},
      {"another channel",
       statement_of(notes_statement_payload("beta", "2.0.0", digest(notes)), *key), notes},
      {"not a notes statement",
       statement_of(
           R"({"channel": "stable", "version": "2.0.0", "notes_sha256": ")" + digest(notes) + "\"}",
           *key),
       notes},
      {"not JSON", "not json", notes},
      {"no signature", R"({"payload": "e30"})", notes},
      {"too long", good + std::string(kNotesStatementSizeCap, ' '), notes},
      {"not UTF-8", statement_of(notes_statement_payload("stable", "2.0.0", digest("\xff")), *key),
       "\xff"},
  };
  for (const auto& c : cases) {
    const auto verified =
        verify_notes_statement(c.statement, c.notes, "stable", "2.0.0", key->public_key());
    ASSERT_FALSE(verified) << c.why;
    EXPECT_EQ(verified.error().code, StatusCode::verification_failed) << c.why;
  }
  EXPECT_EQ(notes_name_beside("https://x.example/korvex/stable.json", ".txt"),
            "https://x.example/korvex/stable-notes.txt");
  EXPECT_EQ(notes_name_beside("https://x.example/feed", ".txt"), "");
}

}  // namespace
}  // namespace korvex
