#include "errors/update_error.hpp"

#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "errors/refusal.hpp"
#include "errors/status_code.hpp"

namespace korvex {
namespace {

// The words are what update-result.json holds and what applications compare against, so
// they are spelled out here rather than taken from the code under test.
TEST(StatusCodes, EachCodeHasItsWordAndTheWordReadsBackAsTheCode) {
  struct Row {
    StatusCode code;
    std::string_view word;
  };
  constexpr Row rows[] = {
      {StatusCode::installed, "installed"},
      {StatusCode::invalid_job, "invalid_job"},
      {StatusCode::invalid_manifest, "invalid_manifest"},
      {StatusCode::invalid_key, "invalid_key"},
      {StatusCode::verification_failed, "verification_failed"},
      {StatusCode::artifact_unavailable, "artifact_unavailable"},
      {StatusCode::artifact_mismatch, "artifact_mismatch"},
      {StatusCode::parent_wait_failed, "parent_wait_failed"},
      {StatusCode::parent_still_running, "parent_still_running"},
      {StatusCode::install_failed, "install_failed"},
      {StatusCode::backup_blocked, "backup_blocked"},
      {StatusCode::health_failed, "health_failed"},
      {StatusCode::health_failed_rolled_back, "health_failed_rolled_back"},
      {StatusCode::rollback_failed, "rollback_failed"},
  };
  static_assert(std::size(rows) == kStatusCodes.size(), "a code without its word here");
  std::set<StatusCode> codes;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.word));
    EXPECT_EQ(status_code_text(row.code), row.word);
    EXPECT_EQ(status_code_named(row.word), row.code);
    codes.insert(row.code);
  }
  // Every code of the one list has a row.
  for (const StatusCode code : kStatusCodes) EXPECT_TRUE(codes.contains(code));
}

TEST(StatusCodes, OtherTextNamesNoCode) {
  for (const char* text : {"", "unknown", "Installed", "installed ", " installed", "invalid-job",
                           "health", "rollback_failed\n"}) {
    EXPECT_EQ(status_code_named(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(ErrorLine, IsTheCodeAColonAndTheMessageUnchanged) {
  struct Case {
    const char* name;
    UpdateError error;
    const char* line;
  };
  const Case cases[] = {
      {"sentence",
       {StatusCode::invalid_manifest, "Unsupported release manifest."},
       "invalid_manifest: Unsupported release manifest."},
      {"empty_message", {StatusCode::install_failed, ""}, "install_failed: "},
      {"bytes_kept_as_they_are",
       {StatusCode::invalid_job, " a\tb\n\xC3\xA9 "},
       "invalid_job:  a\tb\n\xC3\xA9 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_line(c.error), c.line) << c.name;
  }
}

TEST(RefusalLine, IsTheUpdatersLineOrTheMessageAlone) {
  const Refusal updaters = UpdateError{StatusCode::verification_failed, "Not signed."};
  EXPECT_EQ(updaters.line(), "verification_failed: Not signed.");
  EXPECT_EQ(updaters.code, StatusCode::verification_failed);
  const Refusal own = refuse("Cannot write the update job.").error();
  EXPECT_EQ(own.line(), "Cannot write the update job.");
  EXPECT_EQ(own.code, std::nullopt);
}

// The pass-on helpers with a context: the error passes on in the caller's words, its own
// after them, and the context is built only when there is an error to pass on.
struct TextError {
  std::string words;
  [[nodiscard]] std::string text() const { return words; }
};

expected<int, TextError> read_number(bool ok) {
  if (!ok) return unexpected(TextError{"Access is denied. (os error 5)"});
  return 7;
}

expected<void, std::string_view> check_text(bool ok) {
  if (!ok) return unexpected(std::string_view("Invalid base64url encoding."));
  return {};
}

int contexts_built = 0;

std::string counted(std::string prefix) {
  ++contexts_built;
  return prefix;
}

RefusalOr<int> doubled_number(bool ok) {
  KORVEX_TRY_ASSIGN_WITH(const int number, read_number(ok),
                         refuse_with(counted("cannot read the number: ")));
  return number * 2;
}

Result<int> checked_number(bool text_ok, bool number_ok) {
  KORVEX_TRY_WITH(check_text(text_ok), fail_with(StatusCode::invalid_manifest));
  KORVEX_TRY_ASSIGN_WITH(const int number, read_number(number_ok),
                         fail_with(StatusCode::artifact_unavailable, counted("Reading: ")));
  return number;
}

TEST(PassOnWithContext, PutsTheCallersWordsBeforeTheErrorsAndBuildsThemOnlyOnFailure) {
  contexts_built = 0;
  EXPECT_EQ(doubled_number(true), RefusalOr<int>(14));
  EXPECT_EQ(checked_number(true, true), Result<int>(7));
  EXPECT_EQ(contexts_built, 0);

  EXPECT_EQ(doubled_number(false),
            RefusalOr<int>(refuse("cannot read the number: Access is denied. (os error 5)")));
  EXPECT_EQ(checked_number(false, true),
            Result<int>(fail(StatusCode::invalid_manifest, "Invalid base64url encoding.")));
  EXPECT_EQ(checked_number(true, false),
            Result<int>(
                fail(StatusCode::artifact_unavailable, "Reading: Access is denied. (os error 5)")));
  EXPECT_EQ(contexts_built, 2);
}

TEST(PassOnWithContext, ARefusalTakesTheMessageOfAnUpdateErrorWithoutItsCode) {
  const auto refused = []() -> RefusalOr<void> {
    KORVEX_TRY_WITH(Status(fail(StatusCode::invalid_key, "Incorrect publisher key length.")),
                    refuse_with("keys/a.jwk holds no valid key: "));
    return {};
  }();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(
      refused.error(),
      Refusal(std::nullopt, "keys/a.jwk holds no valid key: Incorrect publisher key length."));
}

TEST(PassOnWithContext, ARefusalPassedOnKeepsItsKind) {
  const auto refused = []() -> RefusalOr<void> {
    KORVEX_TRY_WITH(RefusalOr<void>(refuse("Cannot reach https://x/: refused (12029).",
                                           RefusalKind::connection)),
                    refuse_with("The check failed: "));
    return {};
  }();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            Refusal(std::nullopt, "The check failed: Cannot reach https://x/: refused (12029).",
                    RefusalKind::connection));
  // A kind is part of what a refusal is: the same words of another kind are another refusal.
  EXPECT_NE(refused.error(), Refusal(std::nullopt, refused.error().message));
}

}  // namespace
}  // namespace korvex
