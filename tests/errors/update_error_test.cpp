#include "errors/update_error.hpp"

#include <gtest/gtest.h>

namespace korvex {
namespace {

TEST(StatusCodeText, IsTheSnakeCaseWord) {
  EXPECT_EQ(status_code_text(StatusCode::health_failed_rolled_back), "health_failed_rolled_back");
  EXPECT_EQ(status_code_text(StatusCode::installed), "installed");
  EXPECT_EQ(status_code_text(StatusCode::invalid_job), "invalid_job");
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

}  // namespace
}  // namespace korvex
