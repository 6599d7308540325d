// The notes fetched from beside the feed are shown only when they are the ones that the
// feed's signed statement names.
#include "dialog/signed_notes.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "support/release_signing.hpp"

namespace korvex::dialog {
namespace {

TEST(SignedNotes, OnlyTheNotesThatTheStatementNamesAreShown) {
  const std::string notes = "# 2.0.0\n- Faster start\n";
  const std::string latin1 = "Caf\xe9\n";
  const struct {
    const char* name;
    std::string served;
    std::optional<std::string> named;
    std::string refusal;  // empty: shown
  } cases[] = {
      {"named", notes, test::cng_sha256_hex(notes), ""},
      {"changed on the host", notes + " ", test::cng_sha256_hex(notes),
       "The release notes are not the ones that the feed's statement names."},
      {"emptied on the host", "", test::cng_sha256_hex(notes),
       "The release notes are not the ones that the feed's statement names."},
      {"none named", notes, std::nullopt, "The feed's statement names no release notes."},
      {"named, but no UTF-8", latin1, test::cng_sha256_hex(latin1),
       "The release notes are not UTF-8."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = checked_notes(c.served, c.named);
    if (c.refusal.empty()) {
      ASSERT_TRUE(checked) << checked.error().line();
      EXPECT_EQ(*checked, c.served);
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().line(), c.refusal);
    }
  }
}

TEST(SignedNotes, NothingIsFetchedWhenTheStatementNamesNoNotes) {
  app::UpdateCheckRequest request;
  // Nothing listens there: a fetch would be refused with the network's line instead.
  request.feed_url = "https://127.0.0.1:1/stable.json";
  app::UpdateCheck check;
  check.answer = app::FeedAnswer::update_available;
  const auto fetched = fetch_signed_notes(request, check);
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().line(), "The feed's statement names no release notes.");
}

// The check's cancel ends the notes' fetch as it ends the check: stopping the background
// checks is not held up by the notes either.
TEST(SignedNotes, TheChecksCancelEndsTheFetch) {
  const std::atomic<bool> cancel{true};
  app::UpdateCheckRequest request;
  // Nothing listens there: a fetch would be refused with the network's line instead.
  request.feed_url = "https://127.0.0.1:1/stable.json";
  request.cancel = &cancel;
  app::UpdateCheck check;
  check.answer = app::FeedAnswer::update_available;
  check.notes_sha256 = std::string(64, '0');
  const auto fetched = fetch_signed_notes(request, check);
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().line(), "Stopped waiting for https://127.0.0.1:1/stable-notes.txt.");
}

}  // namespace
}  // namespace korvex::dialog
