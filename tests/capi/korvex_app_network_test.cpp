// The network half of korvex-app.dll's C interface: the feed answer, the progress callback
// with its context pointer, cancel from another thread, and bad input.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "capi/korvex_app.h"
#include "records/feed.hpp"
#include "records/json_decoder.hpp"
#include "support/net_servers.hpp"
#include "support/release_signing.hpp"
#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;

// Well above the 256 * 1024 bytes (262,144) at which the cancel test stops its download, so the
// cancel can land long before the end. The feed's release size and the callback's total are
// checked against the same number.
constexpr std::size_t kSize = 3000000;

// The callback fills this while a download runs. Only done is atomic, because the cancelling
// thread polls it meanwhile; total and calls are read after korvex_download_release has returned.
struct Progress {
  std::atomic<std::uint64_t> done = 0;
  std::uint64_t total = 0;
  int calls = 0;
};

// The context comes back as the pointer put in korvex_download, so it must point to a live
// Progress for the whole call. done is overwritten, not added up: it holds the last value
// reported.
void on_progress(void* context, std::uint64_t done, std::uint64_t total, double) {
  auto* progress = static_cast<Progress*>(context);
  progress->done = done;
  progress->total = total;
  ++progress->calls;
}

// Takes over a string the library handed out: the copy is made before the free, and NULL becomes
// an empty string. The pointer is dead afterwards, so call this once per string. Behind an
// assertion's << it runs only when that assertion fails.
std::string take(char* text) {
  std::string copy = text != nullptr ? text : "";
  korvex_free(text);
  return copy;
}

class KorvexAppNetwork : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from here and the test body does not run, so no test meets an empty feed.
  // The executable is made first because the feed is signed over its bytes. The feed names the
  // "slow/" URL, which leaves the cancel test time to act.
  void SetUp() override {
    if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
    name = test::test_file_name("");
    exe = test::executable_bytes(kSize, 11);
    test::write_file(servers().www_file(name + ".exe"), exe);
    feed = test::signed_feed(exe, "2.0.0", servers().nginx("slow/" + name + ".exe"));
    envelope = std::string(json_value_text(feed));
    test::write_file(servers().www_file(name + ".json"), test::feed_with_statement(feed));
  }
  static const test::NetServers& servers() { return test::net_servers(); }

  // Filled by position, so the order must follow korvex_network. Tests copy it and change only the
  // members they are about.
  korvex_network direct{
      sizeof(korvex_network), KORVEX_PROXY_NONE, nullptr, nullptr, nullptr, 0, 0, 5000, 0, 0, 0};
  // Must stay above folder, whose initialiser reads jobs.path(); members are initialised in the
  // order they are declared. gtest builds a new fixture for each test, so no test inherits
  // another's jobs object.
  test::TempFolder jobs;
  std::string folder = test::utf8(jobs.path());
  std::string name;
  std::string exe;
  std::string feed;      // the envelope as signed_feed gives it
  std::string envelope;  // the same from its first byte to its last, as the feed holds it
};

TEST_F(KorvexAppNetwork, ChecksTheFeedAndAnswersTheRelease) {
  const std::string url = servers().nginx(name + ".json");
  // The struct only borrows its strings: url and folder have to outlive every call that uses it.
  const korvex_update_check check{sizeof check,   url.c_str(), nullptr, "1.0.0",
                                  folder.c_str(), &direct,     0,       0};
  korvex_feed_answer answer{};
  // The caller states the size before the call; it tells the library how much of the struct it may
  // fill.
  answer.size = sizeof answer;
  char* error = nullptr;
  ASSERT_EQ(korvex_check_for_update(&check, &answer, &error), KORVEX_OK) << take(error);
  EXPECT_EQ(answer.answer, KORVEX_FEED_UPDATE_AVAILABLE);
  EXPECT_STREQ(answer.version, "2.0.0");
  EXPECT_EQ(answer.release_size, kSize);
  EXPECT_EQ(std::string(answer.sha256), test::cng_sha256_hex(exe));
  EXPECT_EQ(std::string(answer.url), servers().nginx("slow/" + name + ".exe"));
  EXPECT_EQ(std::string(answer.envelope_text), envelope);
  EXPECT_EQ(answer.rollout_percent, 100u);
  EXPECT_EQ(answer.fresh_statement, 1);
  // The times depend on when the feed was signed, so the test asks only that they are set.
  EXPECT_GT(answer.statement_accepted, 0u);
  EXPECT_GT(answer.statement_expires, 0u);
  korvex_feed_answer_free(&answer);
  EXPECT_EQ(answer.version, nullptr);
  std::uint64_t accepted = 0;
  // Of the two calls' inputs only the job folder is shared, so the time read here has to come from
  // what the check above left behind.
  ASSERT_EQ(korvex_last_fresh_feed(folder.c_str(), nullptr, &accepted, &error), KORVEX_OK)
      << take(error);
  EXPECT_GT(accepted, 0u);

  // The structs of an earlier kit, without the members added at their ends, still work.
  korvex_update_check earlier_check{offsetof(korvex_update_check, accept_plain_envelope),
                                    url.c_str(),
                                    nullptr,
                                    "1.0.0",
                                    folder.c_str(),
                                    &direct,
                                    0,
                                    0};
  korvex_feed_answer earlier{};
  earlier.size = offsetof(korvex_feed_answer, rollout_percent);
  // A marker that is neither the zero from the initialiser nor the 100 this feed yields, so a
  // write past the stated size would show.
  earlier.rollout_percent = 77;
  ASSERT_EQ(korvex_check_for_update(&earlier_check, &earlier, &error), KORVEX_OK) << take(error);
  EXPECT_EQ(earlier.answer, KORVEX_FEED_UPDATE_AVAILABLE);
  EXPECT_EQ(earlier.rollout_percent, 77u);  // beyond its size: left alone
  korvex_feed_answer_free(&earlier);

  const korvex_update_check same{sizeof same,    url.c_str(), "stable", "2.0.0",
                                 folder.c_str(), &direct,     0,        0};
  // answer is used again without setting its size anew, so korvex_feed_answer_free must leave size
  // intact.
  ASSERT_EQ(korvex_check_for_update(&same, &answer, &error), KORVEX_OK) << take(error);
  EXPECT_EQ(answer.answer, KORVEX_FEED_NOT_NEWER);
  korvex_feed_answer_free(&answer);
}

// A halted rollout is "no update" with its own answer, and its envelope is what the
// download takes.
TEST_F(KorvexAppNetwork, AHaltedRolloutIsNotOfferedHere) {
  // A new statement with 0 percent goes round the same envelope, under its own file name, so the
  // feed from SetUp stays as it was.
  test::write_file(servers().www_file(name + "-halted.json"),
                   test::feed_with_statement(envelope, {.percent = 0}));
  const std::string url = servers().nginx(name + "-halted.json");
  const korvex_update_check check{sizeof check,   url.c_str(), nullptr, "1.0.0",
                                  folder.c_str(), &direct,     0,       0};
  korvex_feed_answer answer{};
  answer.size = sizeof answer;
  char* error = nullptr;
  // Not being offered the release is still KORVEX_OK; the caller learns it from answer.answer, not
  // from the status.
  ASSERT_EQ(korvex_check_for_update(&check, &answer, &error), KORVEX_OK) << take(error);
  EXPECT_EQ(answer.answer, KORVEX_FEED_NOT_OFFERED);
  EXPECT_STREQ(answer.version, "2.0.0");
  EXPECT_EQ(std::string(answer.envelope_text), envelope);
  EXPECT_EQ(answer.rollout_percent, 0u);
  korvex_feed_answer_free(&answer);
}

TEST_F(KorvexAppNetwork, ProgressReachesTheContextAndACancelFromAnotherThreadEndsIt) {
  // The library gets only this flag's address, so it must live through both downloads below.
  volatile long cancel = 0;
  Progress progress;
  const korvex_download download{sizeof download, feed.c_str(), nullptr,   folder.c_str(),
                                 &direct,         on_progress,  &progress, &cancel};
  std::thread canceller([&] {
    // Waits for 262,144 bytes or for 300 rounds of 10 ms, about 3 s. The flag is set either way,
    // so the thread ends even if no progress is ever reported.
    for (int i = 0; i < 300 && progress.done < 256 * 1024; ++i) std::this_thread::sleep_for(10ms);
    InterlockedExchange(&cancel, 1);
  });
  char* path = nullptr;
  char* error = nullptr;
  // The status is kept and asserted after the join: a failing ASSERT returns at once, and
  // destroying a thread that is still joinable ends the whole process.
  const int status = korvex_download_release(&download, &path, &error);
  canceller.join();
  ASSERT_EQ(status, KORVEX_FAILED);
  EXPECT_EQ(path, nullptr);
  const std::string line = take(error);
  // Only the start is compared, since where the cancel lands differs from run to run.
  EXPECT_TRUE(line.starts_with("The download of " + servers().nginx("slow/" + name + ".exe") +
                               " was cancelled at "))
      << line;
  EXPECT_GT(progress.calls, 0);
  EXPECT_EQ(progress.total, kSize);
  EXPECT_LT(progress.done, kSize);
  // The partial file has to survive the cancel, as the next call continues from it.
  EXPECT_TRUE(test::file_exists(jobs / L"Korvex-2.0.0.exe.partial"));

  // The next call resumes it to the end; the callback sees the last byte.
  cancel = 0;
  ASSERT_EQ(korvex_download_release(&download, &path, &error), KORVEX_OK) << take(error);
  EXPECT_EQ(take(path), test::utf8(jobs / L"Korvex-2.0.0.exe"));
  // done counts from the start of the file, not of this call: a resumed download still ends at
  // 3,000,000.
  EXPECT_EQ(progress.done, kSize);
  EXPECT_EQ(test::read_file(jobs / L"Korvex-2.0.0.exe"), exe);
}

TEST_F(KorvexAppNetwork, TheFeedsDeadlineIsSettableAndTheFirstKitsSizeStillWorks) {
  const std::string dripped = servers().fault("drip/" + name + ".json");
  korvex_network hurried = direct;
  // Far longer than the 2,000 ms deadline, so it cannot be the receive timeout that ends the call.
  hurried.receive_timeout_ms = 60000;
  hurried.feed_deadline_ms = 2000;
  const korvex_update_check slow{sizeof slow,    dripped.c_str(), nullptr, "1.0.0",
                                 folder.c_str(), &hurried,        0,       0};
  char* error = nullptr;
  // The answer may be NULL when only the status and the error line matter.
  ASSERT_EQ(korvex_check_for_update(&slow, nullptr, &error), KORVEX_FAILED);
  EXPECT_EQ(take(error), "The feed at " + dripped + " did not arrive within 2 s.");

  const std::string url = servers().nginx(name + ".json");
  korvex_network first = direct;
  // The size ends just before feed_deadline_ms, so that member and those after it do not count as
  // given.
  first.size = offsetof(korvex_network, feed_deadline_ms);
  const korvex_update_check check{sizeof check,   url.c_str(), nullptr, "1.0.0",
                                  folder.c_str(), &first,      0,       0};
  korvex_feed_answer answer{};
  answer.size = sizeof answer;
  ASSERT_EQ(korvex_check_for_update(&check, &answer, &error), KORVEX_OK) << take(error);
  EXPECT_EQ(answer.answer, KORVEX_FEED_UPDATE_AVAILABLE);
  korvex_feed_answer_free(&answer);
}

TEST_F(KorvexAppNetwork, TheNetworkSettingsReachTheClient) {
  const std::string url = servers().nginx(name + ".json");
  const std::string proxy = "127.0.0.1:" + std::to_string(servers().proxy_port);
  korvex_network through_proxy = direct;
  through_proxy.proxy = KORVEX_PROXY_GIVEN;
  through_proxy.proxy_url = proxy.c_str();
  // Copied from through_proxy, so it keeps KORVEX_PROXY_GIVEN and only the address differs.
  korvex_network nowhere = through_proxy;
  // The test relies on nothing answering at this local port.
  nowhere.proxy_url = "127.0.0.1:9";
  korvex_network automatic = direct;
  automatic.proxy = KORVEX_PROXY_AUTOMATIC;
  for (const korvex_network* network : {&through_proxy, &automatic}) {
    const korvex_update_check check{sizeof check,   url.c_str(), nullptr, "1.0.0",
                                    folder.c_str(), network,     0,       0};
    char* error = nullptr;
    // EXPECT rather than ASSERT, so the automatic setting is tried even if the given proxy fails.
    EXPECT_EQ(korvex_check_for_update(&check, nullptr, &error), KORVEX_OK) << take(error);
  }
  const korvex_update_check refused{sizeof refused, url.c_str(), nullptr, "1.0.0",
                                    folder.c_str(), &nowhere,    0,       0};
  char* error = nullptr;
  // The same URL worked in the loop above, so a failure here shows that the given proxy is really
  // used, with no quiet fall back to a direct connection.
  EXPECT_EQ(korvex_check_for_update(&refused, nullptr, &error), KORVEX_FAILED);
  const std::string line = take(error);
  EXPECT_TRUE(line.starts_with("Cannot reach " + url + ": ")) << line;
}

TEST_F(KorvexAppNetwork, BadInputIsAnErrorWithAClearLine) {
  const std::string url = servers().nginx(name + ".json");
  korvex_network small_network = direct;
  // Smaller than the first kit's korvex_network, which later kits still take.
  small_network.size = offsetof(korvex_network, feed_deadline_ms) - 1;
  const korvex_update_check no_url{sizeof no_url,  nullptr, nullptr, "1.0.0",
                                   folder.c_str(), nullptr, 0,       0};
  const korvex_update_check bad_network{sizeof bad_network, url.c_str(),    nullptr, "1.0.0",
                                        folder.c_str(),     &small_network, 0,       0};
  const korvex_download no_envelope{
      sizeof no_envelope, nullptr, nullptr, folder.c_str(), nullptr, nullptr, nullptr, nullptr};
  // The envelope is still NULL here, yet the line expected below is about the size: the size has
  // to be checked before any other member is read.
  korvex_download small_download = no_envelope;
  small_download.size = 8;
  const korvex_update_now_request no_folder{sizeof no_folder, url.c_str(), nullptr, "1.0.0",
                                            nullptr,          nullptr,     nullptr, nullptr,
                                            nullptr,          0,           0};
  // One bad call and the exact line it must give. std::function lets lambdas with different
  // captures share one array.
  struct Case {
    const char* name;
    std::function<int(char**)> call;
    std::string line;
  };
  const Case cases[] = {
      {"check_without_request",
       [](char** e) { return korvex_check_for_update(nullptr, nullptr, e); },
       "korvex_check_for_update: the check is NULL or its size is too small."},
      {"check_without_url", [&](char** e) { return korvex_check_for_update(&no_url, nullptr, e); },
       "korvex_check_for_update: the feed URL, the application's version and the job folder "
       "must not be NULL."},
      {"check_with_a_small_network",
       [&](char** e) { return korvex_check_for_update(&bad_network, nullptr, e); },
       "korvex_check_for_update: the size of korvex_feed_answer or korvex_network is too small."},
      {"download_without_envelope",
       [&](char** e) { return korvex_download_release(&no_envelope, nullptr, e); },
       "korvex_download_release: the envelope text and the job folder must not be NULL."},
      {"download_too_small",
       [&](char** e) { return korvex_download_release(&small_download, nullptr, e); },
       "korvex_download_release: the download or its network is NULL or too small."},
      {"update_now_without_folder",
       [&](char** e) { return korvex_update_now(&no_folder, nullptr, nullptr, e); },
       "korvex_update_now: the feed URL, the application's version and the job folder must "
       "not be NULL."},
  };
  // Each case starts with a NULL error and uses EXPECT, so one failure does not hide the rest; the
  // trace names the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char* error = nullptr;
    EXPECT_EQ(c.call(&error), KORVEX_FAILED);
    EXPECT_EQ(take(error), c.line);
  }
}

}  // namespace
}  // namespace korvex
