// The feed check against nginx and the fault server: a verified release, the answers of
// "no update", a staged rollout's share of installations, and the refusals, each one line.
#include "online/check_for_update.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <gtest/gtest.h>
#include <thread>

#include "jobstate/installation_id.hpp"
#include "jobstate/release_record_file.hpp"
#include "online/update_now.hpp"
#include "platform/text.hpp"
#include "records/feed.hpp"
#include "records/json_decoder.hpp"
#include "support/net_servers.hpp"
#include "support/release_signing.hpp"
#include "support/windows_test_support.hpp"
#include "verify/base64url.hpp"
#include "verify/rollout.hpp"

namespace korvex::app {
namespace {

struct Feed {
  std::string exe;
  std::string release_url;
  std::string feed_url;
  std::string envelope;  // from its first byte to its last
  std::string text;      // the envelope beside its statement
};

// A release of 100000 bytes at `release_path` (served, but never fetched by the check),
// and its feed served by nginx, with a statement of `terms`.
Feed serve_feed(std::string_view version, std::string_view channel = "stable",
                std::string_view status = "available", const test::StatementTerms& terms = {}) {
  const auto& servers = test::net_servers();
  Feed feed;
  feed.exe = test::executable_bytes(100000);
  const std::string name = test::test_file_name("");
  test::write_file(servers.www_file(name + ".exe"), feed.exe);
  feed.release_url = servers.fault("ranges/" + name + ".exe");
  feed.envelope = std::string(
      json_value_text(test::signed_feed(feed.exe, version, feed.release_url, channel, status)));
  feed.text = test::feed_with_statement(feed.envelope, terms);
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
  EXPECT_EQ(check->envelope_text, feed.envelope);
  ASSERT_TRUE(check->freshness);
  EXPECT_EQ(check->freshness->sequence, 1u);
  EXPECT_EQ(test::net_servers().fault_requests(
                feed.release_url.substr(feed.release_url.find('/', 8) + 1)),
            "");
}

// A new installation's first check comes before anything has made its job folder: the
// record of the statement makes it, as the download would.
TEST_F(CheckForUpdate, TheFirstCheckOfANewInstallationMakesItsJobFolder) {
  const Feed feed = serve_feed("2.0.0");
  UpdateCheckRequest request = request_for(feed.feed_url, jobs);
  const std::wstring missing = jobs / L"not-yet\\updates";
  request.job_folder = test::utf8(missing);
  auto check = check_for_update(request);
  ASSERT_TRUE(check) << check.error().line();
  EXPECT_EQ(check->answer, FeedAnswer::update_available);
  EXPECT_TRUE(test::file_exists(missing + L"\\korvex-kit-feeds.json"));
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
    const Feed feed = serve_feed(c.version, "stable", c.status, {.channel = c.channel});
    auto request = request_for(feed.feed_url, jobs);
    request.channel = c.channel;
    auto check = check_for_update(request);
    ASSERT_TRUE(check) << check.error().line();
    EXPECT_EQ(check->answer, c.answer);
    EXPECT_EQ(check->release.has_value(), c.answer != FeedAnswer::no_release);
    EXPECT_EQ(check->envelope_text, feed.envelope);
  }
  // The publisher withdraws a release in the signed statement alone.
  const Feed withdrawn = serve_feed("2.0.0", "stable", "available", {.withdrawn = true});
  auto check = check_for_update(request_for(withdrawn.feed_url, jobs));
  ASSERT_TRUE(check) << check.error().line();
  EXPECT_EQ(check->answer, FeedAnswer::no_release);
  EXPECT_FALSE(check->release);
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

// An id of the installation-id file's form, made from a number.
std::string numbered_id(unsigned number) {
  char id[kInstallationIdLength + 1];
  std::snprintf(id, sizeof id, "%032x", number);
  return id;
}

TEST_F(CheckForUpdate, AStagedRolloutOffersTheReleaseToTheInstallationsThatItsRuleNames) {
  const Feed plain = serve_feed("2.0.0");
  const std::string envelope = plain.envelope;
  const auto& servers = test::net_servers();
  const auto serve_rollout = [&](std::uint32_t percent) {
    const std::string name = test::test_file_name("-" + std::to_string(percent) + ".json");
    test::write_file(servers.www_file(name),
                     test::feed_with_statement(envelope, {.percent = percent}));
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
      EXPECT_EQ(check->envelope_text, envelope);
    }
  }

  // A fresh installation gets its id on the first check at 50 % and the rule's answer
  // for it, the same on the next checks; a whole feed and a halted one make no id.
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

  auto whole = check_for_update(request_for(plain.feed_url, held_back_jobs));
  ASSERT_TRUE(whole) << whole.error().line();
  EXPECT_EQ(whole->answer, FeedAnswer::update_available);
  EXPECT_EQ(whole->rollout_percent, kFullRollout);
  EXPECT_EQ(whole->envelope_text, plain.envelope);
}

// What a host, mirror or proxy can do to the feed between the publisher and the kit. Each
// is refused with its line, and the release is never fetched.
// The notes' SHA-256 reaches the dialog from a statement that names the release offered,
// and from nothing else.
TEST_F(CheckForUpdate, TheNotesSha256IsTheStatementsWithTheReleaseItOffers) {
  const std::string digest = test::cng_sha256_hex("- Faster start\n");
  struct Case {
    const char* name;
    test::StatementTerms terms;
    bool plain;
    FeedAnswer answer;
    std::optional<std::string> notes_sha256;
  };
  const Case cases[] = {
      {"named",
       {.sequence = 2, .notes_sha256 = digest},
       false,
       FeedAnswer::update_available,
       digest},
      {"none named", {.sequence = 3}, false, FeedAnswer::update_available, std::nullopt},
      {"withdrawn",
       {.withdrawn = true, .sequence = 4, .notes_sha256 = digest},
       false,
       FeedAnswer::no_release,
       std::nullopt},
      {"a plain envelope", {}, true, FeedAnswer::update_available, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Feed feed = serve_feed("2.0.0", "stable", "available", c.terms);
    auto request = request_for(feed.feed_url, jobs);
    request.accept_plain_envelope = c.plain;
    auto check = c.plain ? check_feed_text(request, feed.envelope) : check_for_update(request);
    ASSERT_TRUE(check) << check.error().line();
    EXPECT_EQ(check->answer, c.answer);
    EXPECT_EQ(check->notes_sha256, c.notes_sha256);
  }
  // A digest that is not one is refused with the statement.
  const Feed odd = serve_feed("2.0.0", "stable", "available",
                              {.sequence = 5, .notes_sha256 = std::string(64, 'A')});
  auto check = check_for_update(request_for(odd.feed_url, jobs));
  ASSERT_FALSE(check);
  EXPECT_NE(check.error().line().find("notes_sha256 is not 64 lower-case hex digits."),
            std::string::npos)
      << check.error().line();
}

TEST_F(CheckForUpdate, AHostCannotChangeWithholdOrFreezeTheSignedFeed) {
  const auto& servers = test::net_servers();
  const Feed good = serve_feed("2.0.0", "stable", "available", {.percent = 10, .sequence = 5});
  // The kit has seen sequence 5 for its channel.
  ASSERT_TRUE(check_for_update(request_for(good.feed_url, jobs)));

  const auto decoded = decode_feed(good.text);
  ASSERT_TRUE(decoded && decoded->statement);
  const auto edited_statement = [&](std::string_view from, std::string_view to) {
    const auto payload = decode_base64url(decoded->statement->payload);
    std::string text(payload->begin(), payload->end());
    text.replace(text.find(from), from.size(), to);
    return render_feed(good.envelope,
                       {encode_base64url(platform::bytes_of(text)), decoded->statement->signature});
  };
  std::string withheld = good.envelope;
  withheld.replace(withheld.find("\"available\""), 11, "\"withdrawn\"");
  const auto stranger = test::generate_signing_key();
  ASSERT_TRUE(stranger);

  const std::string name = test::test_file_name("");
  struct Case {
    const char* name;
    std::string text;
    std::string line;  // after "The feed at {url} " or, for a stale one, the whole line
  };
  const Case cases[] = {
      {"the share widened", edited_statement("\"rollout_percent\": 10", "\"rollout_percent\": 100"),
       "carries a statement that the publisher did not sign: Feed statement does not verify: "
       "Release signature is not valid for this publisher."},
      {"a halted release un-halted by an earlier statement",
       test::feed_with_statement(good.envelope, {.percent = 100, .sequence = 4}),
       "is older than one accepted here before: its statement's sequence 4 is below 5; the "
       "host serves an old feed."},
      {"no release, by the envelope's status", render_feed(withheld, *decoded->statement),
       "holds an envelope that its signed statement does not name: the host changed the feed."},
      {"a statement of another key",
       test::feed_with_statement(good.envelope, {.sequence = 6, .key = &*stranger}),
       "carries a statement that the publisher did not sign: Feed statement does not verify: "
       "Release signature is not valid for this publisher."},
      {"the statement dropped", good.envelope,
       "is a plain envelope without the publisher's signed statement, so nothing shows that it "
       "is current; the application must allow such a feed explicitly."},
      {"another channel's statement",
       test::feed_with_statement(good.envelope, {.channel = "beta", .sequence = 6}),
       "is signed for the channel beta, not stable."},
      {"another release named",
       test::feed_with_statement(good.envelope, {.sequence = 6, .version = "2.0.1"}),
       "is signed for release 2.0.1, but its envelope carries 2.0.0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = name + "-" + std::to_string(&c - cases) + ".json";
    test::write_file(servers.www_file(file), c.text);
    auto check = check_for_update(request_for(servers.nginx(file), jobs));
    ASSERT_FALSE(check);
    // update_now stops at the same line, before any download.
    const auto now = update_now({.feed_url = servers.nginx(file),
                                 .application_version = "1.5.0",
                                 .job_folder = test::utf8(jobs.path()),
                                 .network = request_for(file, jobs).network});
    ASSERT_FALSE(now);
    EXPECT_EQ(now.error().line(), check.error().line());
    EXPECT_EQ(check.error().line(),
              c.line.starts_with("carries")
                  ? "verification_failed: The feed at " + servers.nginx(file) + " " + c.line
                  : "The feed at " + servers.nginx(file) + " " + c.line);
  }

  // An expired statement: the line says since when the host serves it stale.
  const std::string stale_file = name + "-stale.json";
  const std::string stale =
      test::feed_with_statement(good.envelope, {.expires_in_seconds = -10, .sequence = 6});
  test::write_file(servers.www_file(stale_file), stale);
  const auto stale_statement = decode_feed(stale);
  ASSERT_TRUE(stale_statement && stale_statement->statement);
  const auto payload = decode_base64url(stale_statement->statement->payload);
  const auto expired = decode_feed_statement(std::string(payload->begin(), payload->end()));
  ASSERT_TRUE(expired);
  auto check = check_for_update(request_for(servers.nginx(stale_file), jobs));
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().line(), "The host serves a stale feed at " + servers.nginx(stale_file) +
                                      " since " + utc_text_of_seconds(expired->expires_at) +
                                      ", when its signed statement expired; the publisher "
                                      "re-signs feeds with korvex-release refresh-feeds.");

  // Nothing of the release was fetched, and the newest statement seen is still the one.
  EXPECT_EQ(servers.fault_requests(good.release_url.substr(good.release_url.find('/', 8) + 1)), "");
  EXPECT_EQ(test::list_folder(jobs.path()),
            (std::vector<std::wstring>{L"korvex-kit-feeds.json", L"korvex-kit-installation-id"}));
  const auto recorded = last_fresh_feed(test::utf8(jobs.path()), "stable");
  ASSERT_TRUE(recorded) << recorded.error().line();
  ASSERT_TRUE(*recorded);
  EXPECT_EQ((*recorded)->sequence, 5u);

  // Asked for, the plain envelope is taken, and the answer says it carries no freshness.
  test::write_file(servers.www_file(name + "-plain.json"), good.envelope);
  auto plain = request_for(servers.nginx(name + "-plain.json"), jobs);
  plain.accept_plain_envelope = true;
  auto taken = check_for_update(plain);
  ASSERT_TRUE(taken) << taken.error().line();
  EXPECT_EQ(taken->answer, FeedAnswer::update_available);
  EXPECT_FALSE(taken->freshness);
}

TEST_F(CheckForUpdate, RefusalsAreOneLine) {
  const auto& servers = test::net_servers();
  const Feed good = serve_feed("2.0.0");
  const std::string name = test::test_file_name("");
  // Signed by a key that is not the publisher's.
  const auto stranger = test::generate_signing_key();
  ASSERT_TRUE(stranger);
  const std::string forged = test::feed_with_statement(test::envelope_json(test::signed_envelope(
      test::release_manifest_text(good.exe).set_string("version", "2.0.0").text(), *stranger)));
  test::write_file(servers.www_file(name + "-forged.json"), forged);
  test::write_file(servers.www_file(name + "-html.json"), "<html>portal</html>");
  const std::string beta = test::feed_with_statement(
      test::signed_feed(good.exe, "2.0.0", good.release_url, "beta", "available"));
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

// A check that waits on a server that took the request and never answers it, or that
// stopped in the middle of the body, ends when the caller cancels it, by either of the
// request's ways, and leaves nothing in the job folder; the feed's deadline is far off.
TEST_F(CheckForUpdate, ACancelEndsACheckThatWaitsOnTheServerAndRecordsNothing) {
  using namespace std::chrono_literals;
  const auto& servers = test::net_servers();
  const struct {
    const char* name;
    const char* fault;  // the fault server's mode
    bool flag;          // the atomic flag, or the caller's own function
  } cases[] = {
      {"no_answer_flag", "hang/", true},
      {"no_answer_function", "hang/", false},
      {"stalled_body_flag", "hang-body/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempFolder folder;
    const std::string name = test::test_run_file_name(".json");
    test::write_file(servers.www_file(name), test::feed_with_statement(test::signed_feed(
                                                 test::executable_bytes(4096), "2.0.0",
                                                 servers.nginx("never-fetched.exe"))));
    const std::string path = c.fault + name;
    auto request = request_for(servers.fault(path), folder);
    request.network.feed_deadline = 60s;
    std::atomic<bool> cancel{false};
    if (c.flag) {
      request.cancel = &cancel;
    } else {
      request.cancelled = [&cancel] { return cancel.load(); };
    }
    auto checking =
        std::async(std::launch::async, [&request] { return check_for_update(request); });
    // Cancels once the server has the request, as an application that closes meanwhile.
    for (int i = 0; i < 2000 && servers.fault_requests(path).empty(); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_NE(servers.fault_requests(path), "") << "the server never saw the check";
    cancel = true;
    // The server holds the request for far longer than this patience.
    ASSERT_EQ(checking.wait_for(20s), std::future_status::ready)
        << "the cancelled check still waits";
    const auto check = checking.get();
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error().line(),
              "The check of the feed at " + request.feed_url + " was cancelled.");
    EXPECT_TRUE(test::list_folder(folder.path()).empty())
        << "a cancelled check wrote to the job folder";
  }
}

}  // namespace
}  // namespace korvex::app
