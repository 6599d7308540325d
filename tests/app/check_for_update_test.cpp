// The feed check against nginx and the fault server: a verified release, the three
// answers of "no update", and the refusals, each one line.
#include "app/check_for_update.hpp"

#include <gtest/gtest.h>

#include "app/internal/release_record.hpp"
#include "support/net_servers.hpp"
#include "support/release_signing.hpp"
#include "support/windows_test_support.hpp"

namespace korvex::app {
namespace {

struct Feed {
  std::string exe;
  std::string release_url;
  std::string feed_url;
  std::string text;
};

// A release of 100000 bytes at `release_path` (served, but never fetched by the check),
// and its feed served by nginx.
Feed serve_feed(std::string_view version, std::string_view channel = "stable",
                std::string_view status = "available") {
  const auto& servers = test::net_servers();
  Feed feed;
  feed.exe = test::executable_bytes(100000);
  const std::string name = test::test_file_name("");
  test::write_file(servers.www_file(name + ".exe"), feed.exe);
  feed.release_url = servers.fault("ranges/" + name + ".exe");
  feed.text = test::signed_feed(feed.exe, version, feed.release_url, channel, status);
  test::write_file(servers.www_file(name + ".json"), feed.text);
  feed.feed_url = servers.nginx(name + ".json");
  return feed;
}

UpdateCheckRequest request_for(const std::string& url, const test::TempFolder& jobs) {
  UpdateCheckRequest request;
  request.feed_url = url;
  request.application_version = "1.5.0";
  request.job_folder = test::utf8(jobs.path());
  request.network.proxy.mode = net::ProxyMode::none;
  return request;
}

class CheckForUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  }
  test::TempFolder jobs;
};

TEST_F(CheckForUpdate, AnswersTheVerifiedReleaseWithoutFetchingIt) {
  const Feed feed = serve_feed("2.0.0");
  auto check = check_for_update(request_for(feed.feed_url, jobs));
  ASSERT_TRUE(check) << check.error().line();
  EXPECT_EQ(check->answer, FeedAnswer::update_available);
  ASSERT_TRUE(check->release);
  EXPECT_EQ(check->release->version, "2.0.0");
  EXPECT_EQ(check->release->size, 100000u);
  EXPECT_EQ(check->release->sha256, test::cng_sha256_hex(feed.exe));
  EXPECT_EQ(check->release->url, feed.release_url);
  EXPECT_EQ(check->envelope_text, feed.text);
  EXPECT_EQ(test::net_servers().fault_requests(
                feed.release_url.substr(feed.release_url.find('/', 8) + 1)),
            "");
}

TEST_F(CheckForUpdate, NoUpdateIsAnAnswerNotAnError) {
  struct Case {
    const char* name;
    const char* version;
    const char* status;
    const char* channel;  // the application's
    FeedAnswer answer;
  };
  const Case cases[] = {
      {"withdrawn", "2.0.0", "withdrawn", "stable", FeedAnswer::no_release},
      {"empty_status", "2.0.0", "", "stable", FeedAnswer::no_release},
      {"same_version", "1.5.0", "available", "stable", FeedAnswer::not_newer},
      {"older_version", "1.4.9", "available", "stable", FeedAnswer::not_newer},
      {"newer_on_beta", "1.5.1", "available", "beta", FeedAnswer::update_available},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Feed feed = serve_feed(c.version, "stable", c.status);
    auto request = request_for(feed.feed_url, jobs);
    request.channel = c.channel;
    auto check = check_for_update(request);
    ASSERT_TRUE(check) << check.error().line();
    EXPECT_EQ(check->answer, c.answer);
    EXPECT_EQ(check->release.has_value(), c.answer != FeedAnswer::no_release);
    EXPECT_EQ(check->envelope_text, feed.text);
  }
}

TEST_F(CheckForUpdate, AReleaseThatFailedForGoodIsNoUpdateWithItsRecord) {
  const Feed feed = serve_feed("2.0.0");
  ReleaseFailures failures;
  failures.code = StatusCode::health_failed_rolled_back;
  failures.message = "The new version failed its self-test.";
  failures.refused = true;
  failures.failure_count = 1;
  failures.last_failure = 1234;
  ReleaseRecord record;
  record.releases.push_back({"2.0.0", test::cng_sha256_hex(feed.exe), failures});
  ASSERT_TRUE(write_release_record(JobFolder(jobs.path()), record));

  auto check = check_for_update(request_for(feed.feed_url, jobs));
  ASSERT_TRUE(check) << check.error().line();
  EXPECT_EQ(check->answer, FeedAnswer::failed_before);
  EXPECT_EQ(check->failures, failures);

  auto retry = request_for(feed.feed_url, jobs);
  retry.retry_failed = true;
  auto again = check_for_update(retry);
  ASSERT_TRUE(again) << again.error().line();
  EXPECT_EQ(again->answer, FeedAnswer::update_available);
}

TEST_F(CheckForUpdate, RefusalsAreOneLine) {
  const auto& servers = test::net_servers();
  const Feed good = serve_feed("2.0.0");
  const std::string name = test::test_file_name("");
  // Signed by a key that is not the publisher's.
  const auto stranger = test::generate_signing_key();
  ASSERT_TRUE(stranger);
  const std::string forged = test::envelope_json(test::signed_envelope(
      test::release_manifest_text(good.exe).set_string("version", "2.0.0").text(), *stranger));
  test::write_file(servers.www_file(name + "-forged.json"), forged);
  test::write_file(servers.www_file(name + "-html.json"), "<html>portal</html>");
  const std::string beta =
      test::signed_feed(good.exe, "2.0.0", good.release_url, "beta", "available");
  test::write_file(servers.www_file(name + "-beta.json"), beta);
  const std::string http_url = "http://127.0.0.1:" + std::to_string(servers.http_port) + "/x";
  struct Case {
    const char* name;
    std::string url;
    std::string version;
    std::string line;
  };
  const std::string not_envelope = servers.nginx(name + "-html.json");
  const Case cases[] = {
      {"http_feed", http_url, "1.5.0", "The feed URL must begin with https://: " + http_url},
      {"forged", servers.nginx(name + "-forged.json"), "1.5.0",
       "verification_failed: Release signature is not valid for this publisher."},
      {"beta_release_on_stable", servers.nginx(name + "-beta.json"), "1.5.0",
       "invalid_job: Beta updates require explicit opt-in."},
      {"not_an_envelope", not_envelope, "1.5.0",
       "The feed at " + not_envelope +
           " is not valid: Invalid update envelope: expected value at line 1 column 1"},
      {"above_the_cap", servers.fault("big-feed/x"), "1.5.0",
       "The feed at " + servers.fault("big-feed/x") + " is larger than 65536 bytes."},
      {"missing", servers.nginx(name + "-missing.json"), "1.5.0",
       servers.nginx(name + "-missing.json") + " answered 404 Not Found."},
      {"bad_running_version", good.feed_url, "1.5",
       "The application's version \"1.5\" is not three numbers such as 2.4.0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = request_for(c.url, jobs);
    request.application_version = c.version;
    auto check = check_for_update(request);
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error().line(), c.line);
  }
}

}  // namespace
}  // namespace korvex::app
