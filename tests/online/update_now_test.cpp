// update_now in this process: no update leaves nothing behind; an update is checked,
// downloaded and then handed over, here refused as hand_over itself refuses it (this test
// program is not an installed Korvex.exe). The whole path with the real updater and a
// relaunch is in examples_test.cpp.
#include "online/update_now.hpp"

#include <atomic>
#include <gtest/gtest.h>

#include "jobstate/check_counts.hpp"
#include "online/internal/offered_update.hpp"
#include "records/json_decoder.hpp"
#include "support/kit_installation.hpp"
#include "support/net_servers.hpp"
#include "support/release_signing.hpp"
#include "support/test_app.hpp"
#include "support/windows_test_support.hpp"

namespace korvex::app {
namespace {

class UpdateNowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
    name = test::test_file_name("");
    exe = test::executable_bytes(200000, 12);
    test::write_file(servers().www_file(name + ".exe"), exe);
  }
  static const test::NetServers& servers() { return test::net_servers(); }

  UpdateNowRequest request_for(std::string_view version) {
    envelope = test::signed_feed(exe, version, servers().nginx(name + ".exe"));
    test::write_file(servers().www_file(name + "-" + std::string(version) + ".json"),
                     test::feed_with_statement(envelope));
    UpdateNowRequest request;
    request.feed_url = servers().nginx(name + "-" + std::string(version) + ".json");
    request.application_version = "1.5.0";
    request.job_folder = test::utf8(jobs.path());
    request.network.proxy.mode = net::ProxyMode::none;
    return request;
  }

  test::TempFolder jobs;
  std::string name;
  std::string exe;
  std::string envelope;  // of the last feed served
};

TEST_F(UpdateNowTest, NoUpdateFetchesNothingButTheFeed) {
  auto result = update_now(request_for("1.5.0"));
  ASSERT_TRUE(result) << result.error().line();
  EXPECT_EQ(result->check.answer, FeedAnswer::not_newer);
  EXPECT_FALSE(result->handed_over);
  // Only the record of the statement accepted.
  EXPECT_EQ(test::list_folder(jobs.path()), std::vector<std::wstring>{L"korvex-kit-feeds.json"});
}

TEST_F(UpdateNowTest, DownloadsThenHandsOverAsHandOverItselfWould) {
  int reports = 0;
  auto request = request_for("2.0.0");
  request.progress = [&](const net::DownloadProgress&) { ++reports; };
  auto result = update_now(request);
  ASSERT_FALSE(result);
  EXPECT_GT(reports, 0);
  const std::wstring downloaded = jobs / L"Korvex-2.0.0.exe";
  EXPECT_EQ(test::read_file(downloaded), exe);
  // The refusal is hand_over's own for this download and envelope.
  auto direct = hand_over({.job_folder = request.job_folder,
                           .downloaded_exe = test::utf8(downloaded),
                           .envelope_text = std::string(json_value_text(envelope)),
                           .relaunch = true,
                           .application_version = "1.5.0"});
  ASSERT_FALSE(direct);
  EXPECT_EQ(result.error().line(), direct.error().line());
}

// The release is decoded and its signature opened once, from the feed check through the
// download to the job written, and who may write the job folder is checked once: where the
// update begins when the folder is there, where the download makes it when it is not (a
// plain envelope, since the record of a signed feed's statement needs the folder).
TEST_F(UpdateNowTest, OneUpdateDecodesVerifiesAndChecksTheJobFolderOnce) {
  const auto app_bytes = test::read_file(test::test_app(2));
  ASSERT_TRUE(app_bytes);
  test::write_file(servers().www_file(name + "-kit.exe"), *app_bytes);
  const std::string feed_envelope =
      test::signed_feed(*app_bytes, "2.0.0", servers().nginx(name + "-kit.exe"));
  test::write_file(servers().www_file(name + "-kit.json"),
                   test::feed_with_statement(feed_envelope));
  test::write_file(servers().www_file(name + "-kit-plain.json"), feed_envelope);
  for (const bool folder_there : {true, false}) {
    SCOPED_TRACE(folder_there ? "an existing job folder" : "a job folder that the update makes");
    test::KitInstallation installation;
    test::copy_file(test::test_app(1), installation.updater);  // exits at once
    UpdateNowRequest request;
    request.feed_url = servers().nginx(name + (folder_there ? "-kit.json" : "-kit-plain.json"));
    request.application_version = "1.0.0";
    request.job_folder =
        test::utf8(folder_there ? installation.job_folder : installation.job_folder + L"\\made");
    request.network.proxy.mode = net::ProxyMode::none;
    request.accept_plain_envelope = !folder_there;

    const CheckCounts before = check_counts();
    const auto result = update_now_from(request, installation.target);
    const CheckCounts after = check_counts();
    ASSERT_TRUE(result) << result.error().line();
    ASSERT_TRUE(result->handed_over);
    EXPECT_EQ(result->handed_over->release.version, "2.0.0");
    EXPECT_EQ(after.envelopes_decoded - before.envelopes_decoded, 1u);
    EXPECT_EQ(after.releases_opened - before.releases_opened, 1u);
    EXPECT_EQ(after.job_folders_checked - before.job_folders_checked, 1u);
  }
}

TEST_F(UpdateNowTest, ARefusedFeedIsTheResult) {
  auto request = request_for("2.0.0");
  request.feed_url = servers().fault("status/404");
  auto result = update_now(request);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().line(), servers().fault("status/404") + " answered 404 Not Found.");
  EXPECT_TRUE(test::list_folder(jobs.path()).empty());
}

// The cancel that ends the download ends the feed's check before it too, by either way.
TEST_F(UpdateNowTest, ACancelEndsTheFeedsCheckToo) {
  const std::atomic<bool> cancel{true};
  for (const bool flag : {true, false}) {
    SCOPED_TRACE(flag ? "flag" : "function");
    auto request = request_for("2.0.0");
    if (flag) {
      request.cancel = &cancel;
    } else {
      request.cancelled = [] { return true; };
    }
    auto result = update_now(request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().line(),
              "The check of the feed at " + request.feed_url + " was cancelled.");
    EXPECT_TRUE(test::list_folder(jobs.path()).empty());
  }
}

}  // namespace
}  // namespace korvex::app
