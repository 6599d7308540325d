// The download's resume against hosts that validate otherwise than by a strong entity
// tag: by Last-Modified alone, and with a weak entity tag beside the date.
#include "net/download_file.hpp"

#include <atomic>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "net/fetch_capped.hpp"
#include "support/net_servers.hpp"
#include "support/windows_test_support.hpp"
#include "verify/sha256.hpp"

namespace korvex::net {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kSize = 1500000;

// The If-Range lines that the fault server saw for `path`, one per request.
std::vector<std::string> if_ranges(std::string_view path) {
  std::vector<std::string> found;
  for (const std::string& headers : test::net_servers().fault_headers(path)) {
    // An entry starts with the If-Range line and a tab ends it; without a tab, find gives npos and
    // substr keeps the whole entry.
    found.push_back(headers.substr(0, headers.find('\t')));
  }
  return found;
}

// Each test gets a fresh fixture, and SetUp puts its release on the server before any request goes
// out. The first folder of a fault URL picks how the host behaves while the file name stays the
// same, so a release can be cut on one path and finished on another.
class DownloadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    name = test::test_file_name(".exe");
    exe = test::executable_bytes(kSize, 11);
    test::write_file(servers().www_file(name), exe);
  }

  static const test::NetServers& servers() { return test::net_servers(); }

  // The 2 s receive time-out bounds a host that falls silent. Tests in which something else must
  // end the call raise it or build their own settings, or this time-out could get there first.
  static NetworkSettings direct() {
    NetworkSettings settings;
    settings.proxy.mode = ProxyMode::none;
    settings.timeouts.receive = 2000ms;
    return settings;
  }

  // Opens a new client on every call, so no client carries over from a cut download to its resume;
  // what links the two is the same final path in the job folder.
  RefusalOr<void> download(const std::string& url, const NetworkSettings& settings = direct(),
                           const DownloadControl& control = {}) {
    KORVEX_TRY_ASSIGN(auto client, HttpClient::open(settings));
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(exe.data()), exe.size());
    // Size and hash come from the very bytes that SetUp served, so a resumed file has to add up to
    // the same release as a fresh one.
    const DownloadTarget target{url, exe.size(), sha256_hex(sha256(bytes)), final_path()};
    return download_file(client, target, control);
  }

  [[nodiscard]] std::wstring final_path() const { return jobs / L"Korvex-2.0.0.exe"; }
  [[nodiscard]] bool resumable() const {
    return test::file_exists(final_path() + L".partial") &&
           test::file_exists(final_path() + L".partial.resume");
  }

  // The rest of a resumable partial, asked for with Range, completes the release.
  void expect_resumed() {
    // This path differs from the one that left the partial, so the resume must not hinge on the
    // URL.
    const std::string path = "ranges/" + name;
    auto resumed = download(servers().fault(path));
    ASSERT_TRUE(resumed) << resumed.error().line();
    EXPECT_EQ(test::read_file(final_path()), exe);
    const std::string requests = servers().fault_requests(path);
    // Looks at the first request logged for the path: a fresh start would show " -" in place of "
    // bytes=". The offset is left open, as it depends on how much had arrived.
    EXPECT_TRUE(requests.starts_with("/" + path + " bytes=")) << requests;
  }

  test::TempFolder jobs;
  std::string name;
  std::string exe;
};

TEST_F(DownloadFile, AHostWithOnlyLastModifiedResumesByItsDate) {
  const std::string path = "dated-cut/" + name;
  auto cut = download(servers().fault(path));
  ASSERT_FALSE(cut);
  EXPECT_TRUE(test::file_exists(final_path() + L".partial.resume"));
  // The rest comes as a 206 that does not repeat the date.
  auto resumed = download(servers().fault(path));
  ASSERT_TRUE(resumed) << resumed.error().line();
  EXPECT_EQ(test::read_file(final_path()), exe);
  // The log shows "-" for a request without Range. The first call asks for everything, the second
  // from 1500000 / 2 = 750000, the byte after the last one kept.
  EXPECT_EQ(servers().fault_requests(path),
            "/" + path + " -\n/" + path + " bytes=" + std::to_string(kSize / 2) + "-\n");
  EXPECT_EQ(if_ranges(path),
            (std::vector<std::string>{"If-Range: -", "If-Range: Tue, 01 Dec 2026 10:00:00 GMT"}));
}

TEST_F(DownloadFile, AWeakEntityTagMeansNoDateInIfRangeAndAFreshStart) {
  const std::string path = "weak-cut/" + name;
  auto cut = download(servers().fault(path));
  ASSERT_FALSE(cut);
  auto again = download(servers().fault(path));
  ASSERT_TRUE(again) << again.error().line();
  EXPECT_EQ(test::read_file(final_path()), exe);
  // Neither request carries Range: with no usable validator the second call asks for all 1500000
  // bytes again instead of the rest.
  EXPECT_EQ(servers().fault_requests(path), "/" + path + " -\n/" + path + " -\n");
  EXPECT_EQ(if_ranges(path), std::vector<std::string>(2, "If-Range: -"));
}

// The outcome of `call`, run on a thread of its own, or nothing when it has not returned
// within `bound`: far longer than a stop needs, far shorter than the network's time-outs.
template <class Call>
auto within(std::chrono::seconds bound, Call call) -> std::optional<decltype(call())> {
  // Without launch::async the task could be deferred, and wait_for would then report deferred, not
  // ready. On the early return the future's destructor still waits for the thread, so what the
  // call captured by reference outlives it.
  auto done = std::async(std::launch::async, std::move(call));
  if (done.wait_for(bound) != std::future_status::ready) return std::nullopt;
  return done.get();
}

TEST_F(DownloadFile, ACancelEndsItAtAnyStageAndThePartialStaysResumable) {
  // WinHTTP's own time-outs are a minute here: only the cancel can end these calls soon.
  NetworkSettings patient;
  patient.proxy.mode = ProxyMode::none;
  NetworkSettings silent_proxy;
  silent_proxy.proxy.mode = ProxyMode::given;
  // This port takes connections and never answers, so the call hangs at the proxy before it can
  // get to nginx.
  silent_proxy.proxy.url = "127.0.0.1:" + std::to_string(servers().silent_port);
  struct Case {
    const char* name;
    std::string url;
    NetworkSettings settings;
  };
  const Case cases[] = {
      {"handshake_never_answered", servers().at(servers().silent_port, "ranges/" + name), patient},
      {"headers_never_sent", servers().fault("hang/" + name), patient},
      {"body_stalled", servers().fault("hang-body/" + name), patient},
      {"behind_a_silent_proxy", servers().nginx(name), silent_proxy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Half the file first, so that each case is a resume that must leave it whole.
    auto cut = download(servers().fault("cut/" + name));
    ASSERT_FALSE(cut);
    ASSERT_TRUE(resumable());
    std::atomic<bool> cancel = false;
    DownloadControl control;
    control.cancelled = [&] { return cancel.load(); };
    // The 0.7 s give the call time to get stuck at its stage before the flag is set. The flag is
    // atomic because the download's thread reads it while this one writes.
    std::thread canceller([&] {
      std::this_thread::sleep_for(700ms);
      cancel = true;
    });
    const auto line = within(20s, [&] {
      auto result = download(c.url, c.settings, control);
      return result ? std::string("done") : result.error().line();
    });
    // Joined before the assertion: a failed ASSERT returns from the test, and destroying a thread
    // that is still joinable would terminate the whole program.
    canceller.join();
    ASSERT_TRUE(line) << "the cancelled call did not return";
    EXPECT_TRUE(line->starts_with("The download of " + c.url + " was cancelled at ")) << *line;
    EXPECT_TRUE(line->ends_with("; the next call resumes it.")) << *line;
    EXPECT_TRUE(resumable());
    expect_resumed();
    std::filesystem::remove(final_path());
    // A new name gives the next round an empty log, which expect_resumed() needs because it reads
    // the first entry for its path. The URLs in cases keep the first name, whose file stays on the
    // server with the same bytes.
    name = "again-" + name;
    test::write_file(servers().www_file(name), exe);
  }
}

TEST_F(DownloadFile, ADownloadBelowTheMinimumRateStopsResumably) {
  auto settings = direct();
  settings.timeouts.receive = 60s;
  // With the receive time-out at 60 s, the rate has to end the call: fewer than 65536 bytes a
  // second over 1000 ms, which the message gives as 64.0 KiB/s over 1 s.
  settings.minimum_rate = {64 * 1024, 1000ms};
  const std::string url = servers().fault("drip/" + name);
  const auto line = within(20s, [&] {
    auto result = download(url, settings);
    return result ? std::string("done") : result.error().line();
  });
  ASSERT_TRUE(line) << "the slow download did not stop";
  EXPECT_TRUE(line->starts_with("The download of " + url + " stopped at ")) << *line;
  EXPECT_TRUE(line->ends_with(": fewer than 64.0 KiB/s over 1 s; the next call resumes it."))
      << *line;
  EXPECT_TRUE(resumable());
  expect_resumed();
}

TEST_F(DownloadFile, AHostThatTakesTheRequestAndNeverAnswersSaysSo) {
  auto settings = direct();
  settings.timeouts.receive = 1000ms;
  const auto line_of = [&](const std::string& url) {
    auto result = download(url, settings);
    return result ? std::string("done") : result.error().line();
  };
  // 12002 is WinHTTP's time-out and 10060 is Winsock's; either is accepted. The 1 s in the line is
  // the 1000 ms set above.
  const auto no_answer = [](const std::string& url, const std::string& line) {
    return line == url + " did not answer within 1 s (12002)." ||
           line == url + " did not answer within 1 s (10060).";
  };
  // The request went out over TLS; no headers came back.
  const std::string headers = servers().fault("hang/" + name);
  const std::string after_request = line_of(headers);
  EXPECT_TRUE(no_answer(headers, after_request)) << after_request;
  // The connection was taken, but not even the handshake was answered.
  const std::string handshake = servers().at(servers().silent_port, name);
  const std::string during_handshake = line_of(handshake);
  if (test::running_under_wine() && during_handshake.ends_with("secure channel support (12157).")) {
    GTEST_SKIP() << "Wine 8 fails a TLS handshake that is never answered with 12157 after the "
                    "time-out, as any other TLS failure: "
                 << during_handshake;
  }
  EXPECT_TRUE(no_answer(handshake, during_handshake)) << during_handshake;
}

TEST_F(DownloadFile, AFeedDrippedSlowlyIsRefusedAtItsDeadline) {
  const std::string feed = test::test_file_name(".json");
  // 2000 bytes stay far below the cap of 65536, so size cannot be the reason for the refusal. The
  // 2 s deadline covers the whole fetch, however steadily the bytes arrive.
  test::write_file(servers().www_file(feed), std::string(2000, ' '));
  auto settings = direct();
  settings.timeouts.receive = 60s;
  auto client = HttpClient::open(settings);
  ASSERT_TRUE(client);
  const std::string url = servers().fault("drip/" + feed);
  const auto line = within(20s, [&] {
    auto body = fetch_capped(*client, url, 65536, 2000ms);
    return body ? std::string("body") : body.error().line();
  });
  ASSERT_TRUE(line) << "the dripped feed was not stopped";
  EXPECT_EQ(*line, "The feed at " + url + " did not arrive within 2 s.");
}

TEST_F(DownloadFile, AHostThatAsksForAnOptionalClientCertificateIsUsedWithout) {
  auto result = download(servers().at(servers().asks_cert_port, name));
  ASSERT_TRUE(result) << result.error().line();
  EXPECT_EQ(test::read_file(final_path()), exe);
  // Comes after the checks, so a failed download still counts as a failure under Wine.
  if (test::running_under_wine()) {
    GTEST_SKIP() << "Wine 8 goes on without a client certificate by itself and never fails "
                    "with 12044 (ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED): the host was usable, "
                    "but the kit's declining of the certificate is Windows-only to show";
  }
}

}  // namespace
}  // namespace korvex::net
