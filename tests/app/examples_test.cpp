// The two example applications of docs/integrating.md, the C one compiled as C against
// korvex-app.dll, installed as Korvex.exe beside the real updater: the self-test, a refused
// release, no update, the whole path of update_now (the feed from nginx, the download, the
// hand-over and the relaunch) and the outcome read after the update. The README's quick
// start answers the self-test as the updater runs it.
#include <gtest/gtest.h>

#include "support/example_update.hpp"
#include "support/release_signing.hpp"
#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

TEST(KitExamples, UpdateNowAndReadTheOutcomeWithTheRealUpdater) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  struct Case {
    const char* name;
    test::ExampleApplication example;
  };
  const Case cases[] = {
      {"c_against_korvex_app_dll",
       {test::built_program(L"korvex-kit-example-c.exe"),
        {test::built_program(L"korvex-app.dll")},
        test::built_program(L"Korvex-Updater.exe")}},
      {"cpp_with_the_static_kit",
       {test::built_program(L"korvex-kit-example-cpp.exe"),
        {},
        test::built_program(L"Korvex-Updater.exe")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::expect_example_updates(c.example, c.name);
  }
}

TEST(KitExamples, TheQuickStartAnswersTheSelfTestAsTheUpdaterRunsIt) {
  const auto checked = test::run_release_tool(
      {L"check", L"--exe", test::built_program(L"korvex-kit-quick-start.exe")});
  EXPECT_EQ(checked.exit_code, 0u) << checked.standard_error;
}

TEST(KitExamples, TheGuidesQuoteThemWordForWord) {
  struct Case {
    const char* guide;
    const char* file;
    const char* fence;
  };
  for (const Case& c :
       {Case{"/docs/integrating.md", "/tests/app/examples/kit_example.cpp", "```cpp\n"},
        Case{"/docs/integrating.md", "/tests/app/examples/kit_example.c", "```c\n"},
        Case{"/README.md", "/tests/app/examples/quick_start.cpp", "```cpp\n"}}) {
    SCOPED_TRACE(c.file);
    const auto guide = test::read_file(test::host_path(std::string(KORVEX_SOURCE_DIR) + c.guide));
    ASSERT_TRUE(guide.has_value());
    const auto text = test::read_file(test::host_path(std::string(KORVEX_SOURCE_DIR) + c.file));
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(guide->find(c.fence + *text + "```\n"), std::string::npos)
        << c.guide << " does not quote the example as it is";
  }
}

}  // namespace
}  // namespace korvex
