// The download against nginx and the fault server: the whole file with its progress, each
// way a server can fail it, with its line and what is left on disk, cancel, and resume.
#include "online/download_release.hpp"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "support/net_servers.hpp"
#include "support/release_signing.hpp"
#include "support/test_app.hpp"
#include "support/windows_test_support.hpp"

namespace korvex::app {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kSize = 3000000;

class DownloadRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
    name = test::test_file_name(".exe");
    exe = test::executable_bytes(kSize, 7);
    test::write_file(servers().www_file(name), exe);
  }

  static const test::NetServers& servers() { return test::net_servers(); }

  DownloadRequest request_for(const std::string& url, std::string_view version = "2.0.0") {
    DownloadRequest request;
    request.envelope_text = test::signed_feed(exe, version, url);
    request.job_folder = test::utf8(jobs.path());
    request.network.proxy.mode = net::ProxyMode::none;
    request.network.timeouts.receive = 2000ms;
    return request;
  }

  [[nodiscard]] std::wstring final_path() const { return jobs / L"Korvex-2.0.0.exe"; }
  [[nodiscard]] bool resumable() const {
    return test::file_exists(final_path() + L".partial") &&
           test::file_exists(final_path() + L".partial.resume");
  }
  [[nodiscard]] bool nothing_left() const { return test::list_folder(jobs.path()).empty(); }

  test::TempFolder jobs;
  std::string name;
  std::string exe;
};

TEST_F(DownloadRelease, FetchesTheWholeReleaseWithProgressAndRenamesItLast) {
  std::vector<net::DownloadProgress> reports;
  auto request = request_for(servers().nginx(name));
  request.progress = [&](const net::DownloadProgress& p) {
    // Nothing carries the final name before the digest has matched.
    EXPECT_FALSE(test::file_exists(final_path()));
    reports.push_back(p);
  };
  auto path = download_release(request);
  ASSERT_TRUE(path) << path.error().line();
  EXPECT_EQ(*path, test::utf8(final_path()));
  EXPECT_EQ(test::read_file(final_path()), exe);
  EXPECT_EQ(test::list_folder(jobs.path()), std::vector<std::wstring>{L"Korvex-2.0.0.exe"});
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front().bytes_done, 0u);
  EXPECT_EQ(reports.back().bytes_done, kSize);
  std::uint64_t before = 0;
  for (const auto& report : reports) {
    EXPECT_EQ(report.bytes_total, kSize);
    EXPECT_GE(report.bytes_done, before);
    EXPECT_LE(report.bytes_done - before, 256u * 1024);  // at least every 256 KiB
    before = report.bytes_done;
  }
  EXPECT_GT(reports.back().bytes_per_second, 0);

  // A second call finds the release in place and fetches nothing.
  auto again = download_release(request_for(servers().fault("ranges/" + name)));
  ASSERT_TRUE(again) << again.error().line();
  EXPECT_EQ(servers().fault_requests("ranges/" + name), "");
}

TEST_F(DownloadRelease, AServerThatDoesNotSendTheReleaseEndsWithItsLine) {
  const auto fault = [&](std::string_view mode) {
    return servers().fault(std::string(mode) + name);
  };
  const std::string signed_size = std::to_string(kSize);
  struct Case {
    const char* name;
    std::string url;
    std::string line;
    bool keeps_partial;
  };
  const Case cases[] = {
      {"cut_mid_body", fault("cut/"),
       "The download of " + fault("cut/") +
           " stopped at 1.4 MiB of 2.8 MiB; the next call resumes it.",
       true},
      {"longer_without_length", fault("long/"),
       "The server at " + fault("long/") + " sent more than the signed " + signed_size + " bytes.",
       false},
      {"longer_with_length", fault("long-declared/"),
       "The server at " + fault("long-declared/") + " sent more than the signed " + signed_size +
           " bytes.",
       false},
      {"wrong_bytes_of_the_right_size", fault("wrong/"),
       "artifact_mismatch: Downloaded executable SHA-256 does not match the signed release.",
       false},
      {"captive_portal", fault("html/"),
       "The server at " + fault("html/") + " answered with 61 bytes, not the signed " +
           signed_size +
           ": a web page (text/html; charset=utf-8), perhaps a network's sign-in page.",
       false},
      {"not_found", fault("status/404?"), fault("status/404?") + " answered 404 Not Found.", false},
      {"server_error", fault("status/500?"),
       fault("status/500?") + " answered 500 Internal Server Error.", false},
      {"busy", fault("status/503?"),
       fault("status/503?") +
           " answered 503 Service Unavailable. It asks to be asked again after 120 seconds.",
       false},
      {"redirect_to_http", fault("to-http/"),
       "Redirect from https to http refused: " + fault("to-http/") +
           " to http://127.0.0.1:" + std::to_string(servers().http_port) + "/" + name + ".",
       false},
      {"redirect_loop", fault("loop/"),
       "Too many redirects from " + fault("loop/") + " (more than 5).", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = download_release(request_for(c.url));
    ASSERT_FALSE(path);
    if (c.keeps_partial && !test::running_under_wine()) {
      // Windows names the cut (12030) before "; the next call resumes it."; Wine reads it
      // as a clean end of the body.
      const std::string stopped = c.line.substr(0, c.line.find(';'));
      EXPECT_TRUE(path.error().line().starts_with(stopped)) << path.error().line();
      EXPECT_TRUE(path.error().line().ends_with("; the next call resumes it."));
    } else {
      EXPECT_EQ(path.error().line(), c.line);
    }
    EXPECT_FALSE(test::file_exists(final_path()));
    if (c.keeps_partial) {
      EXPECT_TRUE(resumable());
    } else {
      EXPECT_TRUE(nothing_left()) << test::utf8(jobs.path());
    }
    for (const auto& file : test::list_folder(jobs.path())) {
      std::filesystem::remove(jobs / file);
    }
  }
}

TEST_F(DownloadRelease, AnHtmlPageWithoutALengthIsNotAnExecutable) {
  const std::string page = "<html>" + std::string(kSize - 13, ' ') + "</html>";
  test::write_file(servers().www_file(name), page);
  auto path = download_release(request_for(servers().fault("long/" + name)));
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().line(), "artifact_mismatch: Downloaded file is not a Windows executable.");
  EXPECT_TRUE(nothing_left());
}

TEST_F(DownloadRelease, AStallPastTheReceiveTimeOutLeavesAResumablePartial) {
  const std::string url = servers().fault("stall/" + name);
  auto path = download_release(request_for(url));
  ASSERT_FALSE(path);
  const std::string line = path.error().line();
  EXPECT_TRUE(line.starts_with("The download of " + url + " stopped at ")) << line;
  EXPECT_TRUE(line.ends_with(" (10060); the next call resumes it.") ||
              line.ends_with(" (12002); the next call resumes it."))
      << line;
  EXPECT_TRUE(resumable());
  // The fault server answers the next request's range properly.
  auto resumed = download_release(request_for(url));
  ASSERT_TRUE(resumed) << resumed.error().line();
  EXPECT_EQ(test::read_file(final_path()), exe);
}

TEST_F(DownloadRelease, CertificatesThatAreNotAcceptedLeaveNothing) {
  for (const int port :
       {servers().wrong_name_port, servers().expired_port, servers().untrusted_port}) {
    SCOPED_TRACE(port);
    auto path = download_release(request_for(servers().at(port, "ranges/" + name)));
    ASSERT_FALSE(path);
    const std::string line = path.error().line();
    EXPECT_TRUE(line.starts_with("The secure connection to localhost failed: ") ||
                line.starts_with("The server's certificate for localhost "))
        << line;
    EXPECT_TRUE(nothing_left());
  }
}

TEST_F(DownloadRelease, ACancelFromAnotherThreadEndsItAndTheNextCallResumes) {
  // nginx sends /slow/ at 1 MiB/s: the whole file would take about three seconds.
  const std::string url = servers().nginx("slow/" + name);
  std::atomic<bool> cancel = false;
  std::atomic<std::uint64_t> done = 0;
  auto request = request_for(url);
  request.progress = [&](const net::DownloadProgress& p) { done = p.bytes_done; };
  request.cancel = &cancel;
  std::thread canceller([&] {
    for (int i = 0; i < 300 && done < 256 * 1024; ++i) std::this_thread::sleep_for(10ms);
    cancel = true;
  });
  auto path = download_release(request);
  canceller.join();
  ASSERT_FALSE(path);
  const std::string line = path.error().line();
  EXPECT_TRUE(line.starts_with("The download of " + url + " was cancelled at ")) << line;
  EXPECT_TRUE(line.ends_with(" of 2.8 MiB; the next call resumes it.")) << line;
  EXPECT_TRUE(resumable());
  const auto partial = test::read_file(final_path() + L".partial");
  ASSERT_TRUE(partial);
  EXPECT_LT(partial->size(), kSize);
  EXPECT_EQ(*partial, exe.substr(0, partial->size()));

  // The rest from nginx, with Range and If-Range.
  auto resumed = download_release(request_for(url));
  ASSERT_TRUE(resumed) << resumed.error().line();
  EXPECT_EQ(test::read_file(final_path()), exe);
  EXPECT_EQ(test::list_folder(jobs.path()), std::vector<std::wstring>{L"Korvex-2.0.0.exe"});
}

TEST_F(DownloadRelease, AResumeAppendsOnlyAnExactRangeAndOtherwiseStartsAgain) {
  struct Case {
    const char* name;
    const char* mode;
    std::vector<std::string> ranges;  // of the requests that the server saw on the resume
  };
  const std::string rest = "bytes=" + std::to_string(kSize / 2) + "-";
  const Case cases[] = {
      {"exact_206", "ranges/", {rest}},
      {"200_instead", "range-200/", {rest}},
      {"range_that_does_not_fit", "range-mismatch/", {rest, "-"}},
      {"416", "range-416/", {rest, "-"}},
      {"changed_validator", "etag-changed/", {rest, "-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Half the file from a cut, with the fault server's validator for this name.
    auto cut = download_release(request_for(servers().fault("cut/" + name)));
    ASSERT_FALSE(cut);
    ASSERT_TRUE(resumable());
    // A release at another address, but the same bytes: its partial is resumed.
    auto path = download_release(request_for(servers().fault(std::string(c.mode) + name)));
    ASSERT_TRUE(path) << path.error().line();
    EXPECT_EQ(test::read_file(final_path()), exe);
    std::string requests;
    for (const std::string& range : c.ranges) {
      requests += "/" + std::string(c.mode) + name + " " + range + "\n";
    }
    EXPECT_EQ(servers().fault_requests(std::string(c.mode) + name), requests);
    std::filesystem::remove(final_path());
    // Each case's fault server sees a new name.
    name = "again-" + name;
    test::write_file(servers().www_file(name), exe);
  }
}

TEST_F(DownloadRelease, APartialOfAnotherReleaseStartsFromZero) {
  auto cut = download_release(request_for(servers().fault("cut/" + name)));
  ASSERT_FALSE(cut);
  ASSERT_TRUE(resumable());
  // Another build of 2.0.0: other bytes, so another SHA-256.
  exe = test::executable_bytes(kSize, 8);
  test::write_file(servers().www_file(name), exe);
  auto path = download_release(request_for(servers().fault("ranges/" + name)));
  ASSERT_TRUE(path) << path.error().line();
  EXPECT_EQ(test::read_file(final_path()), exe);
  EXPECT_EQ(servers().fault_requests("ranges/" + name), "/ranges/" + name + " -\n");
}

TEST_F(DownloadRelease, AnApplicationKilledMidDownloadResumesWhenStartedAgain) {
  // 8 MiB at nginx's 1 MiB/s: the first checkpoint, two seconds in, comes early.
  exe = test::executable_bytes(8 * 1024 * 1024, 9);
  test::write_file(servers().www_file(name), exe);
  const std::string url = servers().nginx("slow/" + name);
  const auto request = request_for(url);
  const std::wstring envelope = jobs / L"envelope.json";
  test::write_file(envelope, request.envelope_text);
  const std::wstring record = final_path() + L".partial.resume";
  {
    test::ChildProcess application(test::built_program(L"korvex-net-download-probe.exe"),
                                   {envelope, jobs.path()});
    ASSERT_TRUE(application.started());
    bool checkpointed = false;
    for (int i = 0; i < 300 && !checkpointed && application.running(); ++i) {
      std::this_thread::sleep_for(50ms);
      const auto text = test::read_file(record);
      checkpointed = text && text->find("\"bytes\": 0") == std::string::npos &&
                     text->find("\"bytes\"") != std::string::npos;
    }
    ASSERT_TRUE(checkpointed) << "the download recorded no progress";
    application.terminate();
  }
  std::filesystem::remove(envelope);
  ASSERT_TRUE(resumable());
  const auto partial = test::read_file(final_path() + L".partial");
  ASSERT_TRUE(partial);
  EXPECT_LT(partial->size(), exe.size());

  auto path = download_release(request_for(url));
  ASSERT_TRUE(path) << path.error().line();
  EXPECT_EQ(test::read_file(final_path()), exe);
  EXPECT_EQ(test::list_folder(jobs.path()), std::vector<std::wstring>{L"Korvex-2.0.0.exe"});
  // The second call asked nginx for the rest only.
  const auto log = test::read_file(servers().dir + L"\\nginx-access.log").value_or("");
  EXPECT_NE(log.find("GET /slow/" + name + " HTTP/1.1\" 206 "), std::string::npos);
}

}  // namespace
}  // namespace korvex::app
