#include "errors/update_error.hpp"

#include <gtest/gtest.h>
#include <set>
#include <string>

#include "errors/refusal.hpp"
#include "errors/status_code.hpp"

namespace korvex {
namespace {

TEST(StatusCodes, EachWordIsSnakeCaseAndReadsBackAsItsCode) {
  std::set<std::string_view> words;
  for (const StatusCode code : kStatusCodes) {
    const std::string_view word = status_code_text(code);
    SCOPED_TRACE(std::string(word));
    EXPECT_FALSE(word.empty());
    EXPECT_EQ(word.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string_view::npos);
    EXPECT_NE(word, "unknown");
    EXPECT_EQ(status_code_named(word), code);
    words.insert(word);
  }
  EXPECT_EQ(words.size(), kStatusCodes.size());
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

}  // namespace
}  // namespace korvex
