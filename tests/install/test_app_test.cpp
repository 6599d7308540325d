// The test app's start record, which tests of the relaunch read to learn how Korvex.exe
// was started.
#include "support/test_app.hpp"

#include <gtest/gtest.h>

namespace korvex {
namespace {

using test::TempFolder;

TEST(TestApp, StartedWithoutArgumentsRecordsHowItWasStartedBesideItself) {
  struct Case {
    const char* name;
    int version;
  };
  const Case cases[] = {{"old_release", 1}, {"new_release", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder install;
    TempFolder working;
    const std::wstring app = install / L"Korvex.exe";
    test::copy_file(test::test_app(c.version), app);
    test::ProcessOptions options;
    options.working_folder = working.path();
    options.environment[L"KORVEX_AFTER_UPDATE"] = L"1";
    options.environment[L"KORVEX_TEST_UNSET"] = std::nullopt;

    const auto run = test::run_program(app, {}, options);
    ASSERT_EQ(run.exit_code, 0u);
    const JsonValue record = test::read_json_file(install / test::kStartRecordName);
    EXPECT_EQ(test::string_member(record, "version"), test::test_app_version(c.version));
    EXPECT_TRUE(test::strings_member(record, "arguments").empty());
    EXPECT_EQ(test::string_member(record, "working_folder"), test::utf8(working.path()));
    const JsonValue& environment = test::member(record, "environment");
    EXPECT_EQ(test::string_member(environment, "KORVEX_AFTER_UPDATE"), "1");
    const auto* variables = std::get_if<JsonObject>(&environment.value);
    ASSERT_NE(variables, nullptr);
    EXPECT_EQ(variables->find("KORVEX_TEST_UNSET"), nullptr);
    // Published by a rename: no temporary file is left beside it.
    EXPECT_EQ(test::list_folder(install.path()).size(), 2u);
  }
}

TEST(TestApp, TheTwoVersionsDifferInTheirBytes) {
  EXPECT_NE(test::read_file(test::test_app(1)), test::read_file(test::test_app(2)));
}

}  // namespace
}  // namespace korvex
