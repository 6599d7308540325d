#include "errors/update_error.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace korvex {
namespace {

TEST(StatusCodeText, IsTheSnakeCaseWord) {
  struct Row {
    StatusCode code;
    const char* text;
  };
  const Row rows[] = {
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
  std::set<StatusCode> codes;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(status_code_text(row.code), row.text);
    codes.insert(row.code);
  }
  // Every code once: the last one is rollback_failed.
  EXPECT_EQ(codes.size(), std::size(rows));
  EXPECT_EQ(static_cast<int>(StatusCode::rollback_failed) + 1, static_cast<int>(std::size(rows)));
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
