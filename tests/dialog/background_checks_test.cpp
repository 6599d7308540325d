// The background schedule against the fault server, which logs each feed request: one
// check per interval, nothing delivered without an update or for a skipped release, and
// an offer delivered on the thread that started the schedule.
#include "dialog/background_checks.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "dialog/offer_memory.hpp"
#include "support/net_servers.hpp"
#include "support/release_signing.hpp"
#include "support/windows_test_support.hpp"

namespace korvex::dialog {
namespace {

using namespace std::chrono_literals;

TEST(CheckSchedule, EachWaitIsTheIntervalAndAJitterWithinItsBound) {
  const CheckSchedule schedule{24h, 1h};
  const struct {
    std::uint64_t random;
    std::chrono::milliseconds wait;
  } cases[] = {
      {0, 24h},
      {1, 24h + 1ms},
      {3599999, 24h + 3599999ms},
      {3600000, 24h},  // the jitter's bound itself is never reached
      {~std::uint64_t{0}, 24h + std::chrono::milliseconds(~std::uint64_t{0} % 3600000)},
  };
  for (const auto& c : cases) EXPECT_EQ(wait_before_check(schedule, c.random), c.wait) << c.random;
  EXPECT_EQ(wait_before_check({5s, 0ms}, 12345), 5s);
  // The default is once a day.
  EXPECT_EQ(CheckSchedule{}.interval, 24h);
}

class BackgroundChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
    // Unique to the run: a repeat of a killed try never counts that try's requests.
    name = test::test_run_file_name(".json");
  }

  static const test::NetServers& servers() { return test::net_servers(); }

  void publish(std::string_view version) {
    const std::string exe = test::executable_bytes(4096, 3);
    test::write_file(servers().www_file(name),
                     test::feed_with_statement(
                         test::signed_feed(exe, version, servers().nginx("never-fetched.exe"))));
  }

  [[nodiscard]] std::size_t checks() const {
    const std::string log = servers().fault_requests("feed/" + name);
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  }

  BackgroundRequest request(std::vector<std::string>& offered, std::vector<DWORD>& threads) const {
    BackgroundRequest request;
    request.dialog.check.feed_url = servers().fault("feed/" + name);
    request.dialog.check.application_version = "1.0.0";
    request.dialog.check.job_folder = test::utf8(jobs.path());
    request.dialog.check.network.proxy.mode = net::ProxyMode::none;
    request.schedule = {kInterval, kInterval / 4};
    request.on_update = [&offered, &threads](const app::UpdateCheck& check) {
      offered.push_back(check.release->version);
      threads.push_back(GetCurrentThreadId());
    };
    return request;
  }

  // Pumps this thread's messages, as a UI thread does, until `done` or the patience ends.
  template <class Done>
  static bool pump_until(Done done, std::chrono::milliseconds patience = 20s) {
    const auto end = std::chrono::steady_clock::now() + patience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      Sleep(10);
    }
    return true;
  }

  static constexpr std::chrono::milliseconds kInterval = 400ms;
  test::TempFolder jobs;
  std::string name;
};

TEST_F(BackgroundChecksTest, OneCheckPerIntervalAndNothingDeliveredWithoutAnUpdate) {
  publish("1.0.0");  // not newer than the running version
  std::vector<std::string> offered;
  std::vector<DWORD> threads;
  const auto started = std::chrono::steady_clock::now();
  auto running = BackgroundChecks::start(request(offered, threads));
  ASSERT_TRUE(running) << running.error().line();
  EXPECT_EQ(checks(), 0u);  // the first check waits its interval too
  ASSERT_TRUE(pump_until([&] { return checks() >= 3; }));
  const std::size_t seen = checks();
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // Never more than one check per interval: each wait is at least the interval.
  EXPECT_LE(seen, static_cast<std::size_t>(elapsed / kInterval));
  running->reset();
  const std::size_t at_stop = checks();
  pump_until([] { return false; }, 3 * kInterval);
  EXPECT_EQ(checks(), at_stop) << "a check after the schedule stopped";
  EXPECT_TRUE(offered.empty());
}

TEST_F(BackgroundChecksTest, AnOfferComesOnTheStartingThreadAndNotAgainOnceSkipped) {
  publish("2.0.0");
  std::vector<std::string> offered;
  std::vector<DWORD> threads;
  auto running = BackgroundChecks::start(request(offered, threads));
  ASSERT_TRUE(running) << running.error().line();
  ASSERT_TRUE(pump_until([&] { return !offered.empty(); }));
  EXPECT_EQ(offered.front(), "2.0.0");
  EXPECT_EQ(threads.front(), GetCurrentThreadId());

  // Once the user skipped it, later checks deliver nothing.
  ASSERT_TRUE(record_skipped_release(test::utf8(jobs.path()), "2.0.0"));
  pump_until([&] { return false; },
             kInterval + kInterval / 4);  // a check under way may still offer it
  const std::size_t offers = offered.size();
  const std::size_t seen = checks();
  ASSERT_TRUE(pump_until([&] { return checks() >= seen + 2; }));
  EXPECT_EQ(offered.size(), offers);
}

// An application that closes while a check waits on a server that took the request and
// never answers it: stopping the schedule ends the check, though the feed's deadline is
// far off, and nothing is delivered or recorded.
TEST_F(BackgroundChecksTest, StoppingTheScheduleEndsACheckThatWaitsOnTheServer) {
  publish("2.0.0");  // an offer, if the server ever answered
  std::vector<std::string> offered;
  std::vector<DWORD> threads;
  auto waiting = request(offered, threads);
  const std::string path = "hang/" + name;
  waiting.dialog.check.feed_url = servers().fault(path);
  waiting.dialog.check.network.feed_deadline = 60s;
  const auto seen = [&] { return !servers().fault_requests(path).empty(); };
  // The schedule runs on a UI thread of its own, which stops it as soon as the server has
  // the check, so that this one can wait for that stop with a patience.
  auto ui = std::async(std::launch::async, [&] {
    auto running = BackgroundChecks::start(std::move(waiting));
    if (!running) return running.error().line();
    const bool asked = pump_until(seen);
    running->reset();
    return asked ? std::string() : std::string("the server never saw a check");
  });
  (void)pump_until(seen);
  // The server holds the request for far longer than this patience.
  ASSERT_EQ(ui.wait_for(20s), std::future_status::ready) << "stopping waits for the check";
  EXPECT_EQ(ui.get(), "");
  EXPECT_TRUE(offered.empty());
  EXPECT_TRUE(test::list_folder(jobs.path()).empty())
      << "the stopped check wrote to the job folder";
}

}  // namespace
}  // namespace korvex::dialog
