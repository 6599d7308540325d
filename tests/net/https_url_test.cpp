#include "net/https_url.hpp"

#include <gtest/gtest.h>

namespace korvex::net {
namespace {

TEST(HttpsUrl, TakesApartOnlyHttpsUrlsWithoutCredentials) {
  struct Case {
    const char* url;
    bool parsed;
    const wchar_t* host;
    int port;
    const wchar_t* path;
  };
  const Case cases[] = {
      {"https://updates.example.com/korvex/stable.json", true, L"updates.example.com", 443,
       L"/korvex/stable.json"},
      {"https://localhost:8443/a?b=c#frag", true, L"localhost", 8443, L"/a?b=c"},
      {"https://example.com", true, L"example.com", 443, L"/"},
      {"http://example.com/", false, L"", 0, L""},
      {"HTTPS://example.com/", false, L"", 0, L""},
      {"https://user:pw@example.com/", false, L"", 0, L""},
      {"https://", false, L"", 0, L""},
      {"ftp://example.com/", false, L"", 0, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto url = parse_https_url(c.url);
    ASSERT_EQ(url.has_value(), c.parsed);
    if (!url) continue;
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path_and_query, c.path);
  }
}

TEST(HttpsUrl, ResolvesALocationAgainstTheUrlItAnswered) {
  const std::string base = "https://a.example/dir/feed.json?x=1";
  struct Case {
    const char* location;
    const char* resolved;
  };
  const Case cases[] = {
      {"https://b.example/x", "https://b.example/x"},
      {"http://b.example/x", "http://b.example/x"},
      {"//b.example/x", "https://b.example/x"},
      {"/other/y.json", "https://a.example/other/y.json"},
      {"y.json", "https://a.example/dir/y.json"},
      {"y.json?z=2", "https://a.example/dir/y.json?z=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(resolve_location(base, c.location), c.resolved);
  }
  EXPECT_EQ(resolve_location("https://a.example", "y"), "https://a.example/y");
}

}  // namespace
}  // namespace korvex::net
