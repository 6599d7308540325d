#include "net/https_url.hpp"

#include <gtest/gtest.h>

#include "platform/text.hpp"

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
    EXPECT_EQ(url->text, c.url);
    EXPECT_EQ(url->wide, platform::widen(c.url));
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

// RFC 3986 section 5.4's examples, their base given the https scheme, and schemes in
// capitals (section 3.1: case-insensitive, lower case when written out).
TEST(HttpsUrl, ResolvesReferencesAsRfc3986Does) {
  const std::string base = "https://a/b/c/d;p?q";
  struct Case {
    const char* reference;
    const char* resolved;
  };
  const Case cases[] = {
      // 5.4.1, normal examples
      {"g:h", "g:h"},
      {"g", "https://a/b/c/g"},
      {"./g", "https://a/b/c/g"},
      {"g/", "https://a/b/c/g/"},
      {"/g", "https://a/g"},
      {"//g", "https://g"},
      {"?y", "https://a/b/c/d;p?y"},
      {"g?y", "https://a/b/c/g?y"},
      {"#s", "https://a/b/c/d;p?q#s"},
      {"g#s", "https://a/b/c/g#s"},
      {"g?y#s", "https://a/b/c/g?y#s"},
      {";x", "https://a/b/c/;x"},
      {"g;x", "https://a/b/c/g;x"},
      {"g;x?y#s", "https://a/b/c/g;x?y#s"},
      {"", "https://a/b/c/d;p?q"},
      {".", "https://a/b/c/"},
      {"./", "https://a/b/c/"},
      {"..", "https://a/b/"},
      {"../", "https://a/b/"},
      {"../g", "https://a/b/g"},
      {"../..", "https://a/"},
      {"../../", "https://a/"},
      {"../../g", "https://a/g"},
      // 5.4.2, abnormal examples (strict parser)
      {"../../../g", "https://a/g"},
      {"../../../../g", "https://a/g"},
      {"/./g", "https://a/g"},
      {"/../g", "https://a/g"},
      {"g.", "https://a/b/c/g."},
      {".g", "https://a/b/c/.g"},
      {"g..", "https://a/b/c/g.."},
      {"..g", "https://a/b/c/..g"},
      {"./../g", "https://a/b/g"},
      {"./g/.", "https://a/b/c/g/"},
      {"g/./h", "https://a/b/c/g/h"},
      {"g/../h", "https://a/b/c/h"},
      {"g;x=1/./y", "https://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "https://a/b/c/y"},
      {"g?y/./x", "https://a/b/c/g?y/./x"},
      {"g?y/../x", "https://a/b/c/g?y/../x"},
      {"g#s/./x", "https://a/b/c/g#s/./x"},
      {"g#s/../x", "https://a/b/c/g#s/../x"},
      {"https:g", "https:g"},
      // section 3.1
      {"HTTPS://b/x", "https://b/x"},
      {"HtTpS://b/./x/../y", "https://b/y"},
      {"HTTP://b/x", "http://b/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(resolve_location(base, c.reference), c.resolved);
  }
}

}  // namespace
}  // namespace korvex::net
