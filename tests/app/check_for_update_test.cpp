// The feed check against nginx and the fault server: a verified release, the answers of
// "no update", a staged rollout's share of installations, and the refusals, each one line.
#include "app/check_for_update.hpp"

#include <cstdio>
#include <gtest/gtest.h>

#include "app/installation_id.hpp"
#include "app/internal/release_record.hpp"
#include "records/feed.hpp"
#include "support/net_servers.hpp"
#include "support/release_signing.hpp"
#include "support/windows_test_support.hpp"
#include "verify/rollout.hpp"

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

  // Marked refused without the code that it failed with, as only a damaged record can be:
  // the hand-over would take the release, so the check offers it.
  record.releases.back().failures.code.reset();
  ASSERT_TRUE(write_release_record(JobFolder(jobs.path()), record));
  auto damaged = check_for_update(request_for(feed.feed_url, jobs));
  ASSERT_TRUE(damaged) << damaged.error().line();
  EXPECT_EQ(damaged->answer, FeedAnswer::update_available);
}

// The envelope of a served feed, from its first byte to its last.
std::string envelope_of(const Feed& feed) {
  const std::size_t last = feed.text.find_last_not_of(" \t\r\n");
  return feed.text.substr(0, last + 1);
}

// An id of the installation-id file's form, made from a number.
std::string numbered_id(unsigned number) {
  char id[kInstallationIdLength + 1];
  std::snprintf(id, sizeof id, "%032x", number);
  return id;
}

TEST_F(CheckForUpdate, AStagedRolloutOffersTheReleaseToTheInstallationsThatItsRuleNames) {
  const Feed plain = serve_feed("2.0.0");
  const std::string envelope = envelope_of(plain);
  const auto& servers = test::net_servers();
  const auto serve_rollout = [&](std::uint32_t percent) {
    const std::string name = test::test_file_name("-" + std::to_string(percent) + ".json");
    test::write_file(servers.www_file(name), render_feed(envelope, percent));
    return servers.nginx(name);
  };
  // Two installations on either side of the 50 % line for this release, their ids written
  // where the kit keeps them.
  std::string offered_id, held_back_id;
  for (unsigned n = 0; offered_id.empty() || held_back_id.empty(); ++n) {
    ASSERT_LT(n, 1000u) << "no ids on both sides of 50 %";
    const std::string id = numbered_id(n);
    (rollout_offers(50, id, "2.0.0") ? offered_id : held_back_id) = id;
    if (!offered_id.empty() && !held_back_id.empty()) break;
  }
  test::TempFolder offered_jobs, held_back_jobs, fresh_jobs;
  test::write_file(offered_jobs / std::wstring(kInstallationIdName), offered_id + "\n");
  test::write_file(held_back_jobs / std::wstring(kInstallationIdName), held_back_id + "\n");

  struct Case {
    const char* name;
    std::uint32_t percent;
    const test::TempFolder& jobs;
    FeedAnswer answer;
  };
  const Case cases[] = {
      {"halted_offered_to_none", 0, offered_jobs, FeedAnswer::not_offered},
      {"halted_offered_to_none_2", 0, held_back_jobs, FeedAnswer::not_offered},
      {"half_inside", 50, offered_jobs, FeedAnswer::update_available},
      {"half_outside", 50, held_back_jobs, FeedAnswer::not_offered},
      {"whole_offered_to_all", 100, offered_jobs, FeedAnswer::update_available},
      {"whole_offered_to_all_2", 100, held_back_jobs, FeedAnswer::update_available},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = serve_rollout(c.percent);
    // The same answer on every check: the installation keeps its id.
    for (int repeat = 0; repeat < 3; ++repeat) {
      auto check = check_for_update(request_for(url, c.jobs));
      ASSERT_TRUE(check) << check.error().line();
      EXPECT_EQ(check->answer, c.answer);
      EXPECT_EQ(check->rollout_percent, c.percent);
      ASSERT_TRUE(check->release);
      EXPECT_EQ(check->release->version, "2.0.0");
      // What download_release and hand_over take is the envelope, byte for byte.
      EXPECT_EQ(check->envelope_text, c.percent == 100 ? render_feed(envelope, 100) : envelope);
    }
  }

  // A fresh installation gets its id on the first check at 50 % and the rule's answer
  // for it, the same on the next checks; a plain feed and a halted one make no id.
  for (const std::string& url : {plain.feed_url, serve_rollout(0)}) {
    ASSERT_TRUE(check_for_update(request_for(url, fresh_jobs)));
    EXPECT_FALSE(test::read_file(fresh_jobs / std::wstring(kInstallationIdName)).has_value());
  }
  auto first = check_for_update(request_for(serve_rollout(50), fresh_jobs));
  ASSERT_TRUE(first) << first.error().line();
  const auto id = installation_id(test::utf8(fresh_jobs.path()));
  ASSERT_TRUE(id) << id.error().line();
  EXPECT_EQ(first->answer, rollout_offers(50, *id, "2.0.0") ? FeedAnswer::update_available
                                                            : FeedAnswer::not_offered);
  for (int repeat = 0; repeat < 2; ++repeat) {
    auto again = check_for_update(request_for(serve_rollout(50), fresh_jobs));
    ASSERT_TRUE(again) << again.error().line();
    EXPECT_EQ(again->answer, first->answer);
  }

  // The plain feed answers as it did: 100 %, the feed as received.
  auto whole = check_for_update(request_for(plain.feed_url, held_back_jobs));
  ASSERT_TRUE(whole) << whole.error().line();
  EXPECT_EQ(whole->answer, FeedAnswer::update_available);
  EXPECT_EQ(whole->rollout_percent, kFullRollout);
  EXPECT_EQ(whole->envelope_text, plain.text);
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
