// The README's two example applications, the C one compiled as C against korvex-app.dll,
// installed as Korvex.exe beside the real updater: the self-test, a refused release, no
// update, the whole path of update_now (the feed from nginx, the download, the hand-over
// and the relaunch) and the outcome read after the update.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/kit_installation.hpp"
#include "net/net_servers.hpp"
#include "platform/text.hpp"
#include "records/json_decoder.hpp"
#include "support/downloaded_release.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using test::utf8;

// Standard output without the carriage returns of the C runtime's text mode.
std::string lines(std::string text) {
  std::erase(text, '\r');
  return text;
}

TEST(KitExamples, UpdateNowAndReadTheOutcomeWithTheRealUpdater) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  const auto& servers = test::net_servers();
  struct Case {
    const char* name;
    const wchar_t* program;
    bool needs_dll;
  };
  const Case cases[] = {
      {"c_against_korvex_app_dll", L"korvex-kit-example-c.exe", true},
      {"cpp_with_the_static_kit", L"korvex-kit-example-cpp.exe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::KitInstallation installation;
    test::TempFolder temporary;
    const std::wstring reader_folder = installation.root / L"reader";
    test::make_folder(reader_folder);
    for (const std::wstring& folder : {installation.install_folder, reader_folder}) {
      test::copy_file(test::built_program(c.program), folder + L"\\Korvex.exe");
      if (c.needs_dll) {
        test::copy_file(test::built_program(L"korvex-app.dll"), folder + L"\\korvex-app.dll");
      }
    }
    // The release, test app 2, and its feeds on nginx: the publisher's, one signed by
    // another key, and one of a release that is not newer.
    const std::string name = test::test_file_name(std::string("-") + c.name);
    const auto release = test::read_file(installation.staged);
    ASSERT_TRUE(release);
    std::filesystem::remove(installation.staged);
    test::write_file(servers.www_file(name + ".exe"), *release);
    const std::string release_url = servers.nginx(name + ".exe");
    const auto feed = [&](std::string_view suffix, std::string text) {
      test::write_file(servers.www_file(name + std::string(suffix)), text);
      return servers.nginx(name + std::string(suffix));
    };
    const std::string feed_url =
        feed("-stable.json", test::signed_feed(*release, "2.0.0", release_url));
    const std::string older_url =
        feed("-older.json", test::signed_feed(*release, "1.0.0", release_url));
    const auto other_key = test::generate_signing_key();
    ASSERT_TRUE(other_key.has_value());
    const std::string tampered_url =
        feed("-tampered.json",
             test::envelope_json(test::signed_envelope(test::release_manifest_text(*release)
                                                           .set_string("version", "2.0.0")
                                                           .set_string("url", release_url)
                                                           .text(),
                                                       *other_key)));
    test::ProcessOptions options;
    options.environment[L"TMP"] = temporary.path();
    options.environment[L"TEMP"] = temporary.path();
    options.environment[L"KORVEX_TEST_JOB_FOLDER"] = installation.job_folder;
    options.capture_output = true;

    const std::wstring report = temporary / L"report.json";
    const auto self_test =
        test::run_program(installation.target, {L"--self-test", report}, options);
    EXPECT_EQ(self_test.exit_code, 0u);
    EXPECT_EQ(test::member(test::read_json_file(report), "ok"), JsonValue{true});

    const auto jobs_before = test::folder_contents(installation.job_folder);
    const auto refused = test::run_program(
        installation.target, {installation.job_folder, platform::widen(tampered_url)}, options);
    EXPECT_EQ(refused.exit_code, 1u);
    EXPECT_EQ(lines(refused.standard_error),
              "verification_failed: Release signature is not valid for this publisher.\n");
    EXPECT_EQ(test::folder_contents(installation.job_folder), jobs_before);

    const auto older = test::run_program(
        installation.target, {installation.job_folder, platform::widen(older_url)}, options);
    EXPECT_EQ(older.exit_code, 0u) << older.standard_error;
    EXPECT_EQ(lines(older.standard_output), "no update\n");
    EXPECT_EQ(test::folder_contents(installation.job_folder), jobs_before);

    const auto handed = test::run_program(
        installation.target, {installation.job_folder, platform::widen(feed_url)}, options);
    EXPECT_EQ(handed.exit_code, 0u) << handed.standard_error;
    EXPECT_EQ(lines(handed.standard_output), "handing over 2.0.0 to the updater\n");
    const std::wstring started = installation.install_folder + L"\\" + test::kStartRecordName;
    ASSERT_TRUE(test::wait_for_file(started, 120s)) << "the new version was not started";
    const JsonValue record = test::read_json_file(started);
    EXPECT_EQ(test::string_member(record, "version"), "2.0.0");
    EXPECT_EQ(test::member(record, "after_update"), JsonValue{true});
    EXPECT_EQ(installation.result(), test::success_result("2.0.0"));

    const auto read =
        test::run_program(reader_folder + L"\\Korvex.exe", {installation.job_folder}, options);
    EXPECT_EQ(read.exit_code, 0u) << read.standard_error;
    EXPECT_EQ(lines(read.standard_output), "installed 2.0.0\n");
  }
}

TEST(KitExamples, TheReadmeQuotesThemWordForWord) {
  const auto readme = test::read_file(test::host_path(KORVEX_SOURCE_DIR "/README.md"));
  ASSERT_TRUE(readme.has_value());
  struct Case {
    const char* file;
    const char* fence;
  };
  for (const Case& c : {Case{"/tests/app/examples/kit_example.cpp", "```cpp\n"},
                        Case{"/tests/app/examples/kit_example.c", "```c\n"}}) {
    SCOPED_TRACE(c.file);
    const auto text = test::read_file(test::host_path(std::string(KORVEX_SOURCE_DIR) + c.file));
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(readme->find(c.fence + *text + "```\n"), std::string::npos)
        << "README.md does not quote the example as it is";
  }
}

}  // namespace
}  // namespace korvex
