// The size-capped fetch against nginx and the fault server: what it returns, and the one
// line of each way it fails.
#include "net/fetch_capped.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>

#include "net/fetched_or_line.hpp"
#include "support/net_servers.hpp"
#include "support/windows_test_support.hpp"

namespace korvex::net {
namespace {

using namespace std::chrono_literals;

// Straight to the servers, past any proxy of the user's.
std::string fetched_or_line(const std::string& url, NetworkSettings settings = {}) {
  settings.proxy.mode = ProxyMode::none;
  return test::fetched_or_line(url, settings);
}

TEST(FetchCapped, ReturnsTheBodyFromNginxAndAfterARedirectToHttps) {
  const auto& servers = test::net_servers();
  const std::string name = test::test_file_name(".json");
  const std::string feed(test::kFetchCap, 'f');  // exactly the cap is taken
  test::write_file(servers.www_file(name), feed);
  EXPECT_EQ(fetched_or_line(servers.nginx(name)), "body: " + feed);
  EXPECT_EQ(fetched_or_line(servers.fault("to-https/" + name)), "body: " + feed);
}

TEST(FetchCapped, EachFailureIsOneLineSayingWhatAndWhere) {
  const auto& servers = test::net_servers();
  const std::string name = test::test_file_name(".json");
  test::write_file(servers.www_file(name), "{}");
  const auto url = [&](std::string_view path) { return servers.fault(path); };
  struct Case {
    const char* name;
    std::string url;
    std::string line;
  };
  const Case cases[] = {
      {"not_found", url("status/404"), url("status/404") + " answered 404 Not Found."},
      {"server_error", url("status/500"),
       url("status/500") + " answered 500 Internal Server Error."},
      {"unavailable_with_retry_after", url("status/503"),
       url("status/503") +
           " answered 503 Service Unavailable. It asks to be asked again after 120 seconds."},
      {"redirect_to_http", url("to-http/" + name),
       "Redirect from https to http refused: " + url("to-http/" + name) +
           " to http://127.0.0.1:" + std::to_string(servers.http_port) + "/" + name + "."},
      {"redirect_loop", url("loop/" + name),
       "Too many redirects from " + url("loop/" + name) + " (more than 5)."},
      {"feed_above_the_cap_without_length", url("big-feed/x"),
       "The feed at " + url("big-feed/x") + " is larger than 65536 bytes."},
      {"feed_above_the_cap_with_length", url("big-feed-declared/x"),
       "The feed at " + url("big-feed-declared/x") + " is larger than 65536 bytes."},
      {"plain_http", "http://127.0.0.1:" + std::to_string(servers.http_port) + "/feed/" + name,
       "Not an https URL: http://127.0.0.1:" + std::to_string(servers.http_port) + "/feed/" + name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fetched_or_line(c.url), c.line);
  }
}

TEST(FetchCapped, APortWithoutAServerCannotBeReached) {
  // The discard port, where nothing listens on the loopback.
  const std::string url = "https://localhost:9/feed.json";
  const std::string line = fetched_or_line(url);
  EXPECT_TRUE(line.starts_with("Cannot reach " + url + ": ")) << line;
  EXPECT_TRUE(line.ends_with(" (12029).")) << line;
}

TEST(FetchCapped, AStallPastTheReceiveTimeOutEndsTheFetch) {
  const auto& servers = test::net_servers();
  const std::string name = test::test_file_name(".json");
  test::write_file(servers.www_file(name), std::string(40000, 's'));
  NetworkSettings settings;
  settings.timeouts.receive = 1500ms;
  const std::string url = servers.fault("stall/" + name);
  const std::string line = fetched_or_line(url, settings);
  EXPECT_TRUE(line.starts_with("Cannot read " + url + ": ")) << line;
  // Wine reports the stall with Winsock's number, Windows with WinHTTP's.
  EXPECT_TRUE(line.ends_with(" (12002).") || line.ends_with(" (10060).")) << line;
}

// The caller's stop ends the fetch wherever it waits on a host that holds it far longer
// than the fetch's deadline is from here: in the TLS handshake, for the answer's headers,
// and for the rest of a body. The stop says true once it has been asked a few times,
// that is, while the fetch waits.
TEST(FetchCapped, TheCallersStopEndsTheFetchWhereverItWaits) {
  const auto& servers = test::net_servers();
  const std::string name = test::test_run_file_name(".json");
  test::write_file(servers.www_file(name), std::string(40000, 'w'));
  const struct {
    const char* name;
    std::string url;
  } cases[] = {
      {"no_handshake", servers.at(servers.silent_port, name)},
      {"no_answer", servers.fault("hang/" + name)},
      {"stalled_body", servers.fault("hang-body/" + name)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NetworkSettings settings;
    settings.proxy.mode = ProxyMode::none;
    auto client = HttpClient::open(settings);
    ASSERT_TRUE(client) << client.error().line();
    std::atomic<int> asked{0};
    auto fetching = std::async(std::launch::async, [&] {
      return fetch_capped(*client, c.url, test::kFetchCap, 60s, [&asked] { return ++asked > 8; });
    });
    // The hosts hold the fetch for far longer than this patience.
    ASSERT_EQ(fetching.wait_for(20s), std::future_status::ready) << "the stopped fetch still waits";
    const auto body = fetching.get();
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().line(), "Stopped waiting for " + c.url + ".");
  }
}

TEST(FetchCapped, CertificatesThatAreNotAcceptedAreRefused) {
  const auto& servers = test::net_servers();
  const std::string name = test::test_file_name(".json");
  test::write_file(servers.www_file(name), "{}");
  struct Case {
    const char* name;
    int port;
    const char* problem;  // as Windows names it
  };
  const Case cases[] = {
      {"another_name", servers.wrong_name_port, "is for another name"},
      {"expired", servers.expired_port, "has expired or is not yet valid"},
      {"untrusted_ca", servers.untrusted_port, "is not trusted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = fetched_or_line(servers.at(c.port, "feed/" + name));
    if (test::running_under_wine()) {
      EXPECT_EQ(line.rfind("The secure connection to localhost failed: ", 0), 0u) << line;
      EXPECT_TRUE(line.ends_with(" (12157).")) << line;
    } else {
      EXPECT_EQ(line,
                std::string("The server's certificate for localhost ") + c.problem + " (12175).");
    }
  }
  if (test::running_under_wine()) {
    GTEST_SKIP() << "Wine 8 fails every certificate problem with 12157 and reports no "
                    "secure-failure flags, so which problem it was is shown on Windows only";
  }
}

}  // namespace
}  // namespace korvex::net
