// After an update: whether the updater started the application, and the outcome read
// back from every result that the updater writes, from no result and from malformed ones.
#include "jobstate/after_update.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "contract/update_result.hpp"
#include "platform/error_text.hpp"
#include "support/outcome_text.hpp"
#include "support/test_app.hpp"
#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

using test::TempFolder;
using test::utf8;

using test::outcome_text;

TEST(ReadLastUpdate, ReadsBackEveryResultTheUpdaterWrites) {
  std::vector<UpdateOutcome> outcomes = {Installed{"2.4.0"}, Installed{"+1.2.3"}};
  for (const StatusCode code :
       {StatusCode::invalid_job, StatusCode::invalid_manifest, StatusCode::invalid_key,
        StatusCode::verification_failed, StatusCode::artifact_unavailable,
        StatusCode::artifact_mismatch, StatusCode::parent_wait_failed,
        StatusCode::parent_still_running, StatusCode::install_failed, StatusCode::backup_blocked,
        StatusCode::health_failed_rolled_back, StatusCode::rollback_failed}) {
    outcomes.push_back(UpdateError{code, "Why \"" + std::string(status_code_text(code)) +
                                             "\" at C:\\Korvex\u00e9\x01 (os error 5)"});
  }
  for (const UpdateOutcome& outcome : outcomes) {
    SCOPED_TRACE(outcome_text(outcome));
    TempFolder folder;
    // The updater's own writer, through update-result.json.tmp.
    const JobFolder paths(folder.path());
    ASSERT_TRUE(write_update_result(paths, outcome).has_value());
    const auto read = app::read_last_update(utf8(folder.path()));
    ASSERT_TRUE(read.has_value()) << read.error().line();
    EXPECT_EQ(outcome_text(read->outcome), outcome_text(outcome));
    EXPECT_EQ(test::read_file(paths.result_file()), render_update_result(outcome))
        << "reading changed the result";
  }
}

TEST(ReadLastUpdate, NoResultAndResultsThatAreNotTheUpdaters) {
  struct Case {
    const char* name;
    std::optional<std::string> result;  // none: no update-result.json
    std::string read;                   // the outcome text, or the error line
  };
  const std::string malformed = "update-result.json is malformed: ";
  const std::string disagree = malformed + "`ok`, `code` and `version` disagree";
  const Case cases[] = {
      {"no_result", std::nullopt, "no result"},
      {"not_json", "installed", malformed + "expected value at line 1 column 1"},
      {"byte_order_mark",
       "\xEF\xBB\xBF{\"ok\":true,\"code\":\"installed\",\"message\":\"m\",\"version\":\"2\"}",
       malformed + "expected value at line 1 column 1"},
      {"empty", "", malformed + "EOF while parsing a value at line 1 column 0"},
      {"extra_member", R"({"ok":true,"code":"installed","message":"m","version":"2","extra":1})",
       malformed + "unknown field `extra`, expected one of `ok`, `code`, `message`, `version` at "
                   "line 1 column 65"},
      {"version_missing", R"({"ok":false,"code":"install_failed","message":"m"})",
       malformed + "missing field `version` at line 1 column 50"},
      {"ok_true_with_a_failure_code",
       R"({"ok":true,"code":"install_failed","message":"m","version":null})", disagree},
      {"ok_false_with_installed", R"({"ok":false,"code":"installed","message":"m","version":"2"})",
       disagree},
      {"installed_without_version",
       R"({"ok":true,"code":"installed","message":"m","version":null})", disagree},
      {"failure_with_a_version",
       R"({"ok":false,"code":"install_failed","message":"m","version":"2"})", disagree},
      {"code_that_is_never_recorded",
       R"({"ok":false,"code":"health_failed","message":"m","version":null})",
       malformed + "unknown status code \"health_failed\""},
      {"code_in_another_case",
       R"({"ok":false,"code":"Install_Failed","message":"m","version":null})",
       malformed + "unknown status code \"Install_Failed\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    if (c.result) test::write_file(folder / L"update-result.json", *c.result);
    const auto read = app::read_last_update(utf8(folder.path()));
    EXPECT_EQ(read ? outcome_text(read->outcome) : read.error().line(), c.read);
  }
}

TEST(ReadLastUpdate, TheJobFolderMustBeAnAbsoluteReadableFolder) {
  TempFolder root;
  test::make_folder(root / L"folder-result");
  test::make_folder(root / L"folder-result\\update-result.json");
  struct Case {
    const char* name;
    std::string folder;
    std::string read;
  };
  const Case cases[] = {
      {"missing_folder", utf8(root / L"missing"), "no result"},
      {"relative", "jobs", "The job folder must be an absolute path."},
      {"drive_relative", "C:jobs", "The job folder must be an absolute path."},
      {"not_utf8", utf8(root.path()) + "\xFF", "The job folder is not valid UTF-8."},
      {"result_is_a_folder", utf8(root / L"folder-result"),
       "Cannot read update-result.json: " + platform::system_error_text(ERROR_ACCESS_DENIED)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = app::read_last_update(c.folder);
    EXPECT_EQ(read ? outcome_text(read->outcome) : read.error().line(), c.read);
  }
}

TEST(StartedAfterUpdate, OnlyTheValueOneSaysSo) {
  struct Case {
    const char* name;
    std::optional<std::wstring> value;
    bool after_update;
  };
  const Case cases[] = {
      {"one", L"1", true},   {"unset", std::nullopt, false}, {"zero", L"0", false},
      {"empty", L"", false}, {"eleven", L"11", false},       {"one_and_space", L"1 ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScopedVariable variable(L"KORVEX_AFTER_UPDATE", c.value);
    EXPECT_EQ(app::started_after_update(), c.after_update);
  }
}

}  // namespace
}  // namespace korvex
