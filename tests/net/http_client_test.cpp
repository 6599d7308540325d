// The client's network settings against nginx and tinyproxy: the user agent, a given
// proxy (open, and asking for Basic credentials), no proxy, the user's configuration, and the
// hops of a redirect chain.
#include "net/http_client.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "net/fetched_or_line.hpp"
#include "platform/text.hpp"
#include "support/net_servers.hpp"
#include "support/windows_test_support.hpp"

namespace korvex::net {
namespace {

using test::fetched_or_line;

NetworkSettings through(ProxyMode mode, int port = 0) {
  NetworkSettings settings;
  settings.proxy.mode = mode;
  if (port != 0) settings.proxy.url = "http://127.0.0.1:" + std::to_string(port);
  return settings;
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name = test::test_file_name(".json");
    test::write_file(servers().www_file(name), "{\"feed\": true}");
  }
  static const test::NetServers& servers() { return test::net_servers(); }
  std::string name;
};

TEST_F(HttpClientTest, NamesTheKitAndItsVersionAsUserAgent) {
  ASSERT_EQ(fetched_or_line(servers().nginx(name), through(ProxyMode::none)),
            "body: {\"feed\": true}");
  // nginx logs a request once it has sent the answer, which may be just after the client
  // has it all.
  std::string log;
  auto request = std::string::npos;
  for (int look = 0; look < 100 && request == std::string::npos; ++look) {
    if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log = test::read_file(servers().dir + L"\\nginx-access.log").value_or("");
    request = log.find("GET /" + name + " ");
  }
  ASSERT_NE(request, std::string::npos);
  const std::string agent = "\"" + platform::narrow_lossy(user_agent()) + "\"";
  EXPECT_EQ(agent.rfind("\"Korvex-Kit/", 0), 0u);
  EXPECT_NE(log.find(agent, request), std::string::npos) << agent;
}

TEST_F(HttpClientTest, AGivenProxyCarriesTheRequest) {
  EXPECT_EQ(fetched_or_line(servers().nginx(name), through(ProxyMode::given, servers().proxy_port)),
            "body: {\"feed\": true}");
  // The same request with a proxy where none listens fails: the proxy was used.
  const std::string line = fetched_or_line(servers().nginx(name), through(ProxyMode::given, 9));
  EXPECT_TRUE(line.starts_with("Cannot reach " + servers().nginx(name) + ": ")) << line;
  EXPECT_TRUE(line.ends_with(" (12029).")) << line;
}

TEST_F(HttpClientTest, AGivenProxyIsAnHttpHostAndPort) {
  auto bare = through(ProxyMode::given, servers().proxy_port);
  bare.proxy.url = "127.0.0.1:" + std::to_string(servers().proxy_port);
  EXPECT_EQ(fetched_or_line(servers().nginx(name), bare), "body: {\"feed\": true}");
  EXPECT_EQ(fetched_or_line(servers().nginx(name), through(ProxyMode::given)),
            "The proxy to use has no URL.");
  auto capital = through(ProxyMode::given);
  capital.proxy.url = "HTTP://127.0.0.1:" + std::to_string(servers().proxy_port);
  EXPECT_EQ(fetched_or_line(servers().nginx(name), capital), "body: {\"feed\": true}");
  for (const char* url : {"https://127.0.0.1:3128", "socks://127.0.0.1:1080",
                          "http://user@127.0.0.1:3128", "http://127.0.0.1:3128/path"}) {
    SCOPED_TRACE(url);
    auto settings = through(ProxyMode::given);
    settings.proxy.url = url;
    EXPECT_EQ(fetched_or_line(servers().nginx(name), settings),
              std::string("The proxy URL must be http://host:port or host:port: ") + url);
  }
}

TEST_F(HttpClientTest, NoProxyAndTheUsersConfigurationReachTheServerDirectly) {
  // This prefix has no proxy configured and no WPAD on the loopback network.
  for (const ProxyMode mode : {ProxyMode::none, ProxyMode::automatic}) {
    SCOPED_TRACE(static_cast<int>(mode));
    EXPECT_EQ(fetched_or_line(servers().nginx(name), through(mode)), "body: {\"feed\": true}");
  }
}

TEST_F(HttpClientTest, AServersRequestForTheUsersLogonIsNeverAnswered) {
  // By address rather than "localhost": a name without dots is an intranet name, where
  // Windows' default policy would log on by itself; this host is outside it.
  const std::string path = "auth/" + name;
  const std::string url = "https://127.0.0.1:" + std::to_string(servers().fault_port) + "/" + path;
  for (const ProxyMode mode : {ProxyMode::none, ProxyMode::automatic}) {
    SCOPED_TRACE(static_cast<int>(mode));
    EXPECT_EQ(fetched_or_line(url, through(mode)), url + " answered 401 Unauthorized.");
  }
  const auto seen = test::net_servers().fault_headers(path);
  EXPECT_EQ(seen, std::vector<std::string>(2, "If-Range: -\tAuthorization: -"));
}

TEST_F(HttpClientTest, RedirectsAreResolvedAsRfc3986Says) {
  // "Location: HTTPS://localhost:{nginx}/{name}": a scheme in capitals is https.
  EXPECT_EQ(fetched_or_line(servers().fault("caps-https/" + name), through(ProxyMode::none)),
            "body: {\"feed\": true}");
  // "Location: ?hop=1": the same path with the new query.
  EXPECT_EQ(fetched_or_line(servers().fault("query-only/" + name), through(ProxyMode::none)),
            "body: {\"feed\": true}");
  EXPECT_EQ(servers().fault_requests("query-only/" + name), "/query-only/" + name + " -\n");
  EXPECT_EQ(servers().fault_requests("query-only/" + name + "?hop=1"),
            "/query-only/" + name + "?hop=1 -\n");
}

TEST_F(HttpClientTest, EachHopOfARedirectChainIsRequestedOnceAndJudged) {
  // "chain/{rest}" answers "Location: /{rest}": two hops on the fault server, then nginx.
  const std::string first = "chain/chain/to-https/" + name;
  EXPECT_EQ(fetched_or_line(servers().fault(first), through(ProxyMode::none)),
            "body: {\"feed\": true}");
  for (const std::string& hop : {first, "chain/to-https/" + name, "to-https/" + name}) {
    EXPECT_EQ(servers().fault_requests(hop), "/" + hop + " -\n");
  }
  // The hop that leads to http is named as the chain reached it.
  const std::string to_http = "chain/chain/to-http/" + name;
  EXPECT_EQ(fetched_or_line(servers().fault(to_http), through(ProxyMode::none)),
            "Redirect from https to http refused: " + servers().fault("to-http/" + name) +
                " to http://127.0.0.1:" + std::to_string(servers().http_port) + "/" + name + ".");
}

TEST_F(HttpClientTest, BasicCredentialsForTheProxyOnlyWhenGiven) {
  const std::string url = servers().nginx(name);
  const std::string refused =
      fetched_or_line(url, through(ProxyMode::given, servers().auth_proxy_port));
  EXPECT_FALSE(refused.starts_with("body: ")) << refused;
  auto with = through(ProxyMode::given, servers().auth_proxy_port);
  with.proxy.user = servers().proxy_user;
  with.proxy.password = servers().proxy_password;
  if (test::running_under_wine()) {
    GTEST_SKIP() << "Wine 8 fails HTTPS through a proxy that asks for credentials with 12157: "
                    "the 407 to the CONNECT never reaches the program, with or without "
                    "credentials; refused without them: "
                 << refused;
  }
  EXPECT_EQ(refused,
            "The proxy for " + url + " asks for credentials (Basic) and none were given (407).");
  EXPECT_EQ(fetched_or_line(url, with), "body: {\"feed\": true}");
  auto wrong = with;
  wrong.proxy.password = "not the password";
  EXPECT_EQ(fetched_or_line(url, wrong),
            "The proxy for " + url + " refused the credentials (407).");
}

}  // namespace
}  // namespace korvex::net
