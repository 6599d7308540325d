#include "verify/manifest_rules.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/manifests.hpp"
#include "support/printing.hpp"

namespace korvex {
namespace {

constexpr const char* kChannelOrPlatform =
    "Release channel or platform does not match this updater.";
constexpr const char* kVersion = "Release version is invalid.";
constexpr const char* kSizeOrDigest = "Release size or SHA-256 is invalid.";
constexpr const char* kScheme = "Release URL must use HTTPS.";
constexpr const char* kUrlOrTime = "Release URL or publication time is invalid.";

Manifest valid_manifest() {
  return test::valid_manifest(4096,
                              "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
}

struct Row {
  std::string name;
  std::function<void(Manifest&)> change;
  const char* message;  // nullptr: the manifest passes
};

void check_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Manifest manifest = valid_manifest();
    row.change(manifest);
    const Status status = check_manifest(manifest);
    if (row.message == nullptr) {
      EXPECT_TRUE(status.has_value()) << status.error().message;
    } else {
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error(), (UpdateError{StatusCode::invalid_manifest, row.message}));
    }
  }
}

TEST(CheckManifest, SchemaChannelAndPlatform) {
  check_rows({
      {"valid manifest", [](Manifest&) {}, nullptr},
      {"beta channel", [](Manifest& m) { m.channel = "beta"; }, nullptr},
      {"schema 0", [](Manifest& m) { m.schema = 0; }, kChannelOrPlatform},
      {"schema 2", [](Manifest& m) { m.schema = 2; }, kChannelOrPlatform},
      {"channel in other case", [](Manifest& m) { m.channel = "Stable"; }, kChannelOrPlatform},
      {"channel nightly", [](Manifest& m) { m.channel = "nightly"; }, kChannelOrPlatform},
      {"empty channel", [](Manifest& m) { m.channel = ""; }, kChannelOrPlatform},
      {"platform windows-x86", [](Manifest& m) { m.platform = "windows-x86"; }, kChannelOrPlatform},
      {"platform with a blank", [](Manifest& m) { m.platform = "windows-x64 "; },
       kChannelOrPlatform},
      {"schema is tested before a bad version",
       [](Manifest& m) {
         m.schema = 2;
         m.version = "x";
       },
       kChannelOrPlatform},
  });
}

TEST(CheckManifest, Version) {
  const auto version = [](std::string text) { return [text](Manifest& m) { m.version = text; }; };
  check_rows({
      {"0.0.0", version("0.0.0"), nullptr},
      {"1.2.3", version("1.2.3"), nullptr},
      {"10.20.30", version("10.20.30"), nullptr},
      {"largest number", version("4294967295.0.0"), nullptr},
      {"largest number last", version("0.0.4294967295"), nullptr},
      {"leading plus", version("+1.2.3"), nullptr},
      {"plus in the middle part", version("1.+2.3"), nullptr},
      {"plus before a leading zero", version("+01.2.3"), nullptr},
      {"two parts", version("1.2"), kVersion},
      {"four parts", version("1.2.3.4"), kVersion},
      {"empty middle part", version("1..3"), kVersion},
      {"trailing dot", version("1.2."), kVersion},
      {"leading dot", version(".1.2"), kVersion},
      {"empty", version(""), kVersion},
      {"leading zero", version("01.2.3"), kVersion},
      {"double zero", version("1.00.3"), kVersion},
      {"pre-release suffix", version("1.2.3-beta"), kVersion},
      {"one above the largest number", version("4294967296.0.0"), kVersion},
      {"long run of digits", version("1.2.99999999999999999999999"), kVersion},
      {"minus sign", version("-1.2.3"), kVersion},
      {"lone plus", version("+.2.3"), kVersion},
      {"lone minus", version("1.-.3"), kVersion},
      {"two plus signs", version("++1.2.3"), kVersion},
      {"plus then a minus", version("+-1.2.3"), kVersion},
      {"blank in a part", version("1. 2.3"), kVersion},
      {"non-ASCII digit", version("1.2.\xd9\xa3"), kVersion},
  });
}

TEST(CheckManifest, SizeAndSha256) {
  const std::string digest = valid_manifest().sha256;
  check_rows({
      {"size 1", [](Manifest& m) { m.size = 1; }, nullptr},
      {"size 2147483648", [](Manifest& m) { m.size = 2147483648u; }, nullptr},
      {"size 0", [](Manifest& m) { m.size = 0; }, kSizeOrDigest},
      {"size 2147483649", [](Manifest& m) { m.size = 2147483649u; }, kSizeOrDigest},
      {"largest size", [](Manifest& m) { m.size = UINT64_MAX; }, kSizeOrDigest},
      {"upper-case A", [&](Manifest& m) { m.sha256 = "A" + digest.substr(1); }, kSizeOrDigest},
      {"upper-case F at the end", [&](Manifest& m) { m.sha256 = digest.substr(0, 63) + "F"; },
       kSizeOrDigest},
      {"63 digits", [&](Manifest& m) { m.sha256 = digest.substr(0, 63); }, kSizeOrDigest},
      {"65 digits", [&](Manifest& m) { m.sha256 = digest + "0"; }, kSizeOrDigest},
      {"letter g", [&](Manifest& m) { m.sha256 = "g" + digest.substr(1); }, kSizeOrDigest},
      {"empty", [](Manifest& m) { m.sha256 = ""; }, kSizeOrDigest},
      {"size is tested before the URL",
       [](Manifest& m) {
         m.size = 0;
         m.url = "http://x";
       },
       kSizeOrDigest},
  });
}

TEST(CheckManifest, UrlAndPublicationTime) {
  const auto url = [](std::string text) { return [text](Manifest& m) { m.url = text; }; };
  const auto published_at = [](std::string text) {
    return [text](Manifest& m) { m.published_at = text; };
  };
  check_rows({
      {"host only", url("https://updates.korvex.example"), nullptr},
      {"host and port", url("https://updates.korvex.example:8443/x"), nullptr},
      {"blank in the path", url("https://updates.korvex.example/a b.exe"), nullptr},
      {"at-sign in the path", url("https://updates.korvex.example/@x"), nullptr},
      {"at-sign in the query", url("https://updates.korvex.example?u=a@b"), nullptr},
      {"at-sign in the fragment", url("https://updates.korvex.example#a@b"), nullptr},
      {"http", url("http://updates.korvex.example/x"), kScheme},
      {"upper-case scheme", url("HTTPS://updates.korvex.example/x"), kScheme},
      {"scheme without slashes", url("https:updates.korvex.example"), kScheme},
      {"leading blank", url(" https://updates.korvex.example"), kScheme},
      {"empty", url(""), kScheme},
      {"scheme alone", url("https://"), kUrlOrTime},
      {"empty authority before the path", url("https:///x"), kUrlOrTime},
      {"empty authority before a query", url("https://?x"), kUrlOrTime},
      {"empty authority before a fragment", url("https://#x"), kUrlOrTime},
      {"user name", url("https://user@updates.korvex.example/x"), kUrlOrTime},
      {"blank in the host", url("https://updates korvex.example/x"), kUrlOrTime},
      {"tab in the host", url("https://updates\t.korvex.example"), kUrlOrTime},
      {"line feed in the host", url("https://updates\n.korvex.example"), kUrlOrTime},
      {"form feed in the host", url("https://updates\f.korvex.example"), kUrlOrTime},
      {"carriage return in the host", url("https://updates\r.korvex.example"), kUrlOrTime},
      {"lone Z", published_at("Z"), nullptr},
      {"40 bytes", published_at(std::string(39, '0') + "Z"), nullptr},
      {"41 bytes", published_at(std::string(40, '0') + "Z"), kUrlOrTime},
      {"empty time", published_at(""), kUrlOrTime},
      {"offset instead of Z", published_at("2024-05-01T12:00:00+00:00"), kUrlOrTime},
      {"lower-case z", published_at("2024-05-01T12:00:00z"), kUrlOrTime},
  });
}

TEST(ChannelAccepts, JobChannelAgainstReleaseChannel) {
  struct ChannelRow {
    const char* job;
    const char* release;
    bool accepted;
  };
  const ChannelRow rows[] = {
      {"stable", "stable", true},  {"stable", "beta", false},    {"beta", "stable", true},
      {"beta", "beta", true},      {"nightly", "stable", false}, {"nightly", "beta", false},
      {"Stable", "stable", false}, {"", "stable", false},        {"beta", "nightly", false},
  };
  for (const ChannelRow& row : rows) {
    EXPECT_EQ(channel_accepts(row.job, row.release), row.accepted)
        << "job " << row.job << ", release " << row.release;
  }
}

}  // namespace
}  // namespace korvex
