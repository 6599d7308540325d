// The table of the updater's failures: every message that the updater records has a row,
// the row says what the kit has always read from it, and a message text added to the
// updater's sources without a row fails here.
#include "contract/failure_recurrence.hpp"

#include <windows.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "contract/contract_names.hpp"
#include "install/restore_previous_version.hpp"
#include "install/run_health_check.hpp"
#include "platform/error_text.hpp"
#include "platform/io_error.hpp"
#include "support/windows_test_support.hpp"
#include "verify/base64url.hpp"
#include "verify/check_staged_executable.hpp"

namespace korvex {
namespace {

using enum Recurrence;
using enum StatusCode;

std::string restored(std::string_view reason) {
  return std::string(kRestoredText) + std::string(reason);
}

TEST(FailureRecurrence, EveryKindOfMessageOfTheUpdaterHasItsRow) {
  const std::string denied = platform::system_error_text(ERROR_ACCESS_DENIED);
  const std::string no_text = "OS Error 4294967295 (FormatMessageW() returned error 317)";
  struct Row {
    const char* name;
    UpdateError error;
    Recurrence expected;
  };
  const Row rows[] = {
      {"installed", {installed, std::string(kInstalledMessage)}, transient},
      {"a stable job offered a beta",
       {invalid_job, "Beta updates require explicit opt-in."},
       lasting},
      {"a job check", {invalid_job, "Target must be the installed Korvex.exe."}, lasting},
      {"an envelope without a release",
       {invalid_manifest, "No available release in update envelope."},
       lasting},
      {"a payload that is not base64url",
       {invalid_manifest, std::string(kInvalidBase64url)},
       lasting},
      {"the decoder's words on a manifest",
       {invalid_manifest, "missing field `sha256` at line 1 column 120"},
       lasting},
      {"a key of the wrong length", {invalid_key, "Incorrect publisher key length."}, lasting},
      {"the decoder's words on a key",
       {invalid_key, "expected `,` or `}` at line 1 column 9"},
       lasting},
      {"a provider that failed",
       {verification_failed, "Windows cryptography provider failed: 0xc0000225"},
       lasting},
      {"a signature of another key",
       {verification_failed, "Release signature is not valid for this publisher."},
       lasting},
      {"a download that cannot be opened", {artifact_unavailable, denied}, transient},
      {"a download of another size", {artifact_mismatch, kSizeMismatchText}, lasting},
      {"a download that is no executable", {artifact_mismatch, kNotExecutableText}, lasting},
      {"a download with another digest", {artifact_mismatch, kDigestMismatchText}, lasting},
      {"a download shorter than its start", {artifact_mismatch, platform::kShortReadText}, lasting},
      {"a download whose start cannot be read", {artifact_mismatch, denied}, transient},
      {"a system error without the system's text", {artifact_mismatch, no_text}, transient},
      {"a parent that cannot be waited for",
       {parent_wait_failed, "Cannot verify parent process exit: Windows error 5"},
       transient},
      {"a parent that did not close",
       {parent_still_running, "Korvex did not finish closing before the update timeout."},
       transient},
      {"a replacement that failed",
       {install_failed, "Could not replace Korvex.exe: " + denied},
       transient},
      {"a rollback copy that is incomplete",
       {install_failed, "Could not replace Korvex.exe: Rollback copy is incomplete."},
       transient},
      {"staging that failed",
       {install_failed, "Cannot stage the update next to Korvex.exe: " + denied},
       transient},
      {"a staged download that cannot be opened", {install_failed, denied}, transient},
      {"an old rollback copy in the way",
       {backup_blocked, "Cannot remove previous rollback copy: " + denied},
       transient},
      {"a health check that failed alone", {health_failed, std::string(kDidNotPassText)}, lasting},
      {"a self-test that timed out",
       {health_failed_rolled_back, restored(kHealthCheckTimedOutText)},
       transient},
      {"a self-test that could not start",
       {health_failed_rolled_back, restored(std::string(kCannotStartHealthCheckText) + denied)},
       transient},
      {"a self-test that left no report",
       {health_failed_rolled_back, restored(std::string(kHealthReportMissingText) + denied)},
       transient},
      {"a self-test that could not be waited for",
       {health_failed_rolled_back, restored(denied)},
       transient},
      {"a self-test that said no", {health_failed_rolled_back, restored(kDidNotPassText)}, lasting},
      {"a self-test whose report is no JSON",
       {health_failed_rolled_back, restored("expected value at line 1 column 1")},
       lasting},
      {"an installed file that is not the release",
       {health_failed_rolled_back, restored(kDigestMismatchText)},
       lasting},
      {"a restore that failed",
       {rollback_failed,
        "The new version failed its health check; the previous version remains at "
        "C:\\App\\Korvex.exe.rollback. Restore failed: rollback copy is missing"},
       lasting},
  };
  std::set<StatusCode> codes;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_NE(message_shape(row.error), nullptr) << row.error.message;
    EXPECT_EQ(recurrence_of(row.error), row.expected) << row.error.message;
    codes.insert(row.error.code);
  }
  EXPECT_EQ(codes.size(), kStatusCodes.size()) << "a status code has no row here";
}

// An updater of another build may write a message that this one does not: its code decides,
// and for the codes whose messages tell the cases apart, the release is not blamed for a
// failure that nothing says is its own.
TEST(FailureRecurrence, AMessageThatFitsNoRowCountsAsItsCodeSays) {
  struct Row {
    const char* name;
    UpdateError error;
    Recurrence expected;
  };
  const Row rows[] = {
      {"a job refused in other words", {invalid_job, "Some other job check."}, lasting},
      {"a download refused in other words", {artifact_mismatch, "Some other check."}, transient},
      {"a health failure without the restore's words",
       {health_failed_rolled_back, "The release failed."},
       lasting},
      {"a parent in other words", {parent_still_running, "Still running."}, transient},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(message_shape(row.error), nullptr);
    EXPECT_EQ(recurrence_of(row.error), row.expected);
  }
}

// The lines that the updater prints on standard error and never records with a status code,
// and the kit's words on a result file it cannot read.
const std::set<std::string> kNeverRecorded = {
    "Usage: Korvex-Updater.exe --job <absolute update-job.json>",
    "Expected --job",
    "Cannot read update job: ",
    "Invalid update job: ",
    "Cannot record update result: ",
    "Cannot read update-result.json: ",
    // The feed's statement is checked by the kit before anything is downloaded; the updater
    // never sees a feed.
    "Invalid feed statement: ",
    "Feed statement does not verify: ",
    // Release notes are checked by the kit's dialog alone.
    "Release notes ",
};

// Every text in the updater's sources that reads as a message (it begins with a capital
// letter and has a space): outside comments, without the wide and raw strings.
std::vector<std::string> message_texts_in(const std::filesystem::path& folder) {
  const std::regex literal(R"re((^|[^A-Za-z0-9_"])"([A-Z][^"\\]* [^"\\]*)")re");
  std::vector<std::string> texts;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const auto extension = entry.path().extension();
    if (extension != ".cpp" && extension != ".hpp") continue;
    const auto text = test::read_file(entry.path().wstring());
    EXPECT_TRUE(text.has_value()) << entry.path().string();
    std::size_t start = 0;
    const std::string& source = text.value_or("");
    while (start < source.size()) {
      std::size_t end = source.find('\n', start);
      if (end == std::string::npos) end = source.size();
      std::string line = source.substr(start, end - start);
      start = end + 1;
      if (const auto comment = line.find("//"); comment != std::string::npos) line.resize(comment);
      for (std::sregex_iterator it(line.begin(), line.end(), literal), last; it != last; ++it) {
        texts.push_back((*it)[2].str());
      }
    }
  }
  return texts;
}

TEST(FailureRecurrence, EveryMessageTextInTheUpdatersSourcesHasARow) {
  std::set<std::string> in_rows;
  for (const MessageShape& shape : updater_message_shapes()) {
    in_rows.emplace(shape.context);
    in_rows.emplace(shape.text);
  }
  std::size_t found = 0;
  for (const char* folder : {"errors", "install", "run", "verify", "contract"}) {
    const std::filesystem::path path(
        test::host_path(std::string(KORVEX_SOURCE_DIR) + "/" + folder));
    for (const std::string& text : message_texts_in(path)) {
      ++found;
      if (kNeverRecorded.contains(text)) continue;
      EXPECT_TRUE(in_rows.contains(text)) << "src/" << folder << ": \"" << text
                                          << "\" has no row in contract/failure_recurrence.cpp";
    }
  }
  // The scan itself must see the updater's messages, or the test would pass on nothing.
  EXPECT_GT(found, 40u);
}

}  // namespace
}  // namespace korvex
