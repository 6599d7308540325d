// The path in the site folder of a release's URL: what maps, and every URL that is refused
// because it lies outside the base or cannot be mapped to a file safely.
#include "release/site_url.hpp"

#include <gtest/gtest.h>
#include <string>

namespace korvex::release {
namespace {

constexpr std::string_view kBase = "https://downloads.example.com/korvex/";

std::string outcome(std::string_view url, std::string_view base = kBase) {
  const auto path = site_path_of_url(url, base);
  return path ? "path " + *path : "refused: " + path.error().message;
}

std::string cannot_map(std::string_view url, std::string_view reason) {
  return "refused: the manifest's URL " + std::string(url) +
         " cannot be mapped safely to a file in the site folder: " + std::string(reason);
}

TEST(SiteUrl, BaseUrls) {
  struct Row {
    const char* base;
    const char* normalized;  // null: refused
  };
  const Row rows[] = {
      {"https://downloads.example.com/korvex/", "https://downloads.example.com/korvex/"},
      {"https://downloads.example.com/korvex", "https://downloads.example.com/korvex/"},
      {"https://downloads.example.com", "https://downloads.example.com/"},
      {"https://github.com/o/r/releases/download/", "https://github.com/o/r/releases/download/"},
      {"http://downloads.example.com/", nullptr},
      {"HTTPS://downloads.example.com/", nullptr},
      {"https://", nullptr},
      {"https:///korvex/", nullptr},
      {"https://user@downloads.example.com/", nullptr},
      {"https://downloads.example.com/a b/", nullptr},
      {"https://downloads.example.com/?x=1", nullptr},
      {"https://downloads.example.com/#top", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.base);
    const auto base = site_base_url(row.base);
    if (row.normalized == nullptr) {
      ASSERT_FALSE(base.has_value());
      EXPECT_EQ(base.error().message,
                "--base-url " + std::string(row.base) +
                    " must be an https URL with a host and without a user name, "
                    "white space, query or fragment");
    } else {
      ASSERT_TRUE(base.has_value()) << base.error().message;
      EXPECT_EQ(*base, row.normalized);
    }
  }
}

TEST(SiteUrl, UrlsUnderTheBaseAndTheirPaths) {
  const std::string under = std::string(kBase);
  const std::string segment_chars =
      "a segment holds a character other than the letters A to Z and a to z, the digits, -, ., _ "
      "and ~";
  struct Row {
    const char* name;
    std::string url;
    std::string outcome;
  };
  const Row rows[] = {
      {"a file at the top", under + "Korvex-2.0.0.exe", "path Korvex-2.0.0.exe"},
      {"a file in folders", under + "releases/2.0.0/Korvex.exe", "path releases/2.0.0/Korvex.exe"},
      {"unreserved characters", under + "a-b_c~d.E9.exe", "path a-b_c~d.E9.exe"},
      {"another host", "https://evil.example.com/korvex/Korvex.exe",
       "refused: the manifest's URL https://evil.example.com/korvex/Korvex.exe does not lie under "
       "--base-url " +
           under},
      {"a sibling folder with the base's name as prefix",
       "https://downloads.example.com/korvex-old/Korvex.exe",
       "refused: the manifest's URL https://downloads.example.com/korvex-old/Korvex.exe does not "
       "lie under --base-url " +
           under},
      {"the host in capitals", "https://DOWNLOADS.example.com/korvex/Korvex.exe",
       "refused: the manifest's URL https://DOWNLOADS.example.com/korvex/Korvex.exe does not lie "
       "under --base-url " +
           under},
      {"the base itself", under, cannot_map(under, "it names the base URL itself")},
      {"a parent segment", under + "../secret.exe",
       cannot_map(under + "../secret.exe", "it has an empty, . or .. segment")},
      {"a parent segment deeper", under + "a/../../x.exe",
       cannot_map(under + "a/../../x.exe", "it has an empty, . or .. segment")},
      {"a dot segment", under + "./x.exe",
       cannot_map(under + "./x.exe", "it has an empty, . or .. segment")},
      {"an empty segment", under + "a//x.exe",
       cannot_map(under + "a//x.exe", "it has an empty, . or .. segment")},
      {"a folder, no file", under + "releases/",
       cannot_map(under + "releases/", "it has an empty, . or .. segment")},
      {"an encoded parent", under + "%2e%2e/x.exe",
       cannot_map(under + "%2e%2e/x.exe", "it is percent-encoded, which hosts decode differently")},
      {"an encoded slash", under + "a%2Fx.exe",
       cannot_map(under + "a%2Fx.exe", "it is percent-encoded, which hosts decode differently")},
      {"an encoded space", under + "Korvex%202.exe",
       cannot_map(under + "Korvex%202.exe",
                  "it is percent-encoded, which hosts decode differently")},
      {"a query", under + "Korvex.exe?v=2",
       cannot_map(under + "Korvex.exe?v=2",
                  "it has a query or a fragment, which a static host does not map to a file")},
      {"a fragment", under + "Korvex.exe#x",
       cannot_map(under + "Korvex.exe#x",
                  "it has a query or a fragment, which a static host does not map to a file")},
      {"a backslash", under + "a\\..\\x.exe", cannot_map(under + "a\\..\\x.exe", segment_chars)},
      {"a drive", under + "C:/x.exe", cannot_map(under + "C:/x.exe", segment_chars)},
      {"an alternate data stream", under + "x.exe:evil",
       cannot_map(under + "x.exe:evil", segment_chars)},
      {"a space", under + "Korvex 2.exe", cannot_map(under + "Korvex 2.exe", segment_chars)},
      {"a non-ASCII letter", under + "K\xc3\xb6rvex.exe",
       cannot_map(under + "K\xc3\xb6rvex.exe", segment_chars)},
      {"a trailing full stop", under + "Korvex.exe.",
       cannot_map(under + "Korvex.exe.", "a segment ends in a full stop, which Windows drops")},
      {"a device name", under + "releases/NUL.exe",
       cannot_map(under + "releases/NUL.exe",
                  "a segment is a name that Windows keeps for a device (CON, NUL, COM1 and "
                  "others)")},
      {"a device name as a folder", under + "com1/x.exe",
       cannot_map(under + "com1/x.exe",
                  "a segment is a name that Windows keeps for a device (CON, NUL, COM1 and "
                  "others)")},
      {"a long segment", under + std::string(256, 'a'),
       cannot_map(under + std::string(256, 'a'), "a segment is longer than 255 characters")},
      {"the stable feed", under + "stable.json",
       cannot_map(under + "stable.json",
                  "it names stable.json at the top of the site, a file of the site itself")},
      {"the beta feed in capitals", under + "BETA.json/x.exe",
       cannot_map(under + "BETA.json/x.exe",
                  "it names BETA.json at the top of the site, a file of the site itself")},
      {"the index", under + "korvex-site-index.txt",
       cannot_map(under + "korvex-site-index.txt",
                  "it names korvex-site-index.txt at the top of the site, a file of the site "
                  "itself")},
      {"a feed's name deeper down", under + "old/stable.json", "path old/stable.json"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(outcome(row.url), row.outcome);
  }
  EXPECT_EQ(outcome(under + std::string(255, 'a')), "path " + std::string(255, 'a'));
}

}  // namespace
}  // namespace korvex::release
