// korvex-release publish and rollout run end to end, and the site layout's order of
// writes watched as it happens: the layout, URLs refused outside the base or that cannot
// be mapped, the stable and beta feeds, prune, rollout and halt, and that publish refuses
// what verify refuses with the same line.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "online/check_for_update.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "platform/unique_handle.hpp"
#include "platform/version_resource.hpp"
#include "records/feed.hpp"
#include "records/feed_statement.hpp"
#include "records/json_decoder.hpp"
#include "release/release_documents.hpp"
#include "release/site_layout.hpp"
#include "release/site_url.hpp"
#include "release/verified_release.hpp"
#include "support/executable_copies.hpp"
#include "support/release_signing.hpp"
#include "support/test_app.hpp"
#include "verify/base64url.hpp"
#include "verify/check_staged_executable.hpp"
#include "verify/open_feed_statement.hpp"
#include "verify/release_version.hpp"

namespace korvex {
namespace {

using test::list_folder;
using test::ProcessResult;
using test::read_file;
using test::run_release_tool;
using test::TempFolder;
using test::test_app;
using test::utf8;
using test::write_file;

constexpr const char* kBase = "https://downloads.example.com/korvex/";
constexpr const char* kImmutable = "public, max-age=31536000, immutable";
constexpr const char* kShortLived = "public, max-age=60";

std::wstring wide(std::string_view text) { return platform::widen(text); }

// A signed release made with the tool: its envelope file and executable.
struct Release {
  std::wstring envelope;
  std::wstring exe;
  std::string version;
  std::string path;  // below the base URL
};

// File and product version "{version}.0"; none for a version that is not three numbers.
std::optional<platform::VersionResource> version_resource(std::string_view version) {
  const auto numbers = parse_version(version, kPublishedVersionGrammar);
  if (!numbers) return std::nullopt;
  const platform::FileVersion resource{static_cast<std::uint16_t>((*numbers)[0]),
                                       static_cast<std::uint16_t>((*numbers)[1]),
                                       static_cast<std::uint16_t>((*numbers)[2]), 0};
  return platform::VersionResource{resource, resource};
}

// A publisher with the development key pair, making releases with the tool.
class Publisher {
 public:
  Publisher() {
    test::copy_development_private_key(private_key());
    const auto key = test::development_signing_key();
    EXPECT_TRUE(key.has_value());
    write_file(public_key(), key ? key->public_jwk() : "");
  }

  [[nodiscard]] std::wstring private_key() const { return folder_ / L"publisher.private.jwk"; }
  [[nodiscard]] std::wstring public_key() const { return folder_ / L"publisher.jwk"; }
  [[nodiscard]] std::wstring site() const { return folder_ / L"site"; }
  [[nodiscard]] std::wstring in_site(std::string_view path) const {
    std::wstring relative = wide(path);
    std::ranges::replace(relative, L'/', L'\\');
    return site() + L"\\" + relative;
  }
  [[nodiscard]] const TempFolder& folder() const { return folder_; }

  // A release of `exe` (copied; `padding` grows the copy so that releases differ) with a
  // URL of `path` below `url_base`.
  Release make(std::string_view version, std::string_view channel, int app = 2,
               std::uint64_t padding = 0, std::string path = {},
               std::string_view url_base = kBase) {
    if (path.empty()) path = "releases/" + std::string(version) + "/Korvex.exe";
    const std::wstring name =
        wide(version) + L"-" + wide(channel) + L"-" + std::to_wstring(made_++);
    const std::wstring exe = folder_ / (name + L".exe");
    // The release's own version in its version resource, as a publisher builds it.
    const std::wstring stamped = folder_ / (name + L".stamped.exe");
    test::copy_with_version_resource(test_app(app), stamped, version_resource(version));
    const auto size = std::filesystem::file_size(std::filesystem::path(stamped));
    test::write_padded_copy(stamped, exe, size + padding);
    const std::wstring manifest = folder_ / (name + L".manifest.json");
    const std::wstring envelope = folder_ / (name + L".envelope.json");
    const auto made =
        run_release_tool({L"manifest", L"--exe", exe, L"--version", wide(version), L"--channel",
                          wide(channel), L"--url", wide(std::string(url_base) + path),
                          L"--published-at", L"2024-05-01T12:00:00Z", L"--out", manifest});
    EXPECT_EQ(made.exit_code, 0u) << made.standard_error;
    const auto signed_ = run_release_tool({L"sign", L"--private", private_key(), L"--manifest",
                                           manifest, L"--out", envelope, L"--no-self-test"});
    EXPECT_EQ(signed_.exit_code, 0u) << signed_.standard_error;
    return {envelope, exe, std::string(version), path};
  }

  [[nodiscard]] std::vector<std::wstring> publish_arguments(const Release& release) const {
    return {L"publish",    L"--public",      public_key(), L"--private", private_key(),
            L"--envelope", release.envelope, L"--exe",     release.exe,  L"--site",
            site(),        L"--base-url",    wide(kBase)};
  }

  ProcessResult publish(const Release& release, std::vector<std::wstring> extra = {}) const {
    auto arguments = publish_arguments(release);
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return run_release_tool(arguments);
  }

 private:
  TempFolder folder_;
  int made_ = 0;
};

std::string file_text(const std::wstring& path) {
  const auto text = read_file(path);
  EXPECT_TRUE(text.has_value()) << utf8(path);
  return text.value_or("");
}

// The release that a feed file offers, as the kit reads it, and the statement beside it.
struct Offered {
  Manifest manifest;
  Feed feed;
  FeedStatement statement;
};

std::optional<Offered> offered_by(const std::wstring& feed_path) {
  const auto text = read_file(feed_path);
  if (!text) return std::nullopt;
  const auto feed = decode_feed(*text);
  EXPECT_TRUE(feed.has_value()) << utf8(feed_path) << ": " << feed.error().text();
  if (!feed) return std::nullopt;
  const auto payload = decode_base64url(feed->envelope.payload);
  EXPECT_TRUE(payload.has_value());
  if (!payload) return std::nullopt;
  const auto manifest = decode_record<Manifest>(
      std::string_view(reinterpret_cast<const char*>(payload->data()), payload->size()));
  EXPECT_TRUE(manifest.has_value());
  if (!manifest) return std::nullopt;
  EXPECT_TRUE(feed->statement.has_value()) << utf8(feed_path);
  if (!feed->statement) return std::nullopt;
  const auto statement = open_feed_statement_with_key(
      *feed->statement, test::development_signing_key().value_or(test::SigningKey{}).public_jwk());
  EXPECT_TRUE(statement.has_value()) << utf8(feed_path) << ": " << statement.error().message;
  if (!statement) return std::nullopt;
  EXPECT_EQ(statement->envelope_sha256, test::cng_sha256_hex(feed->envelope_text));
  return Offered{*manifest, *feed, *statement};
}

std::string version_offered(const std::wstring& feed_path) {
  const auto offered = offered_by(feed_path);
  return offered ? offered->manifest.version : "(none)";
}

// The envelope's JSON value as sign wrote it, without the line feed after it.
std::string envelope_value(const Release& release) {
  std::string text = file_text(release.envelope);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::vector<std::wstring> temporary_files(const std::wstring& folder) {
  std::vector<std::wstring> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().filename().wstring().find(L".tmp-") != std::wstring::npos) {
      found.push_back(entry.path().wstring());
    }
  }
  return found;
}

std::string index_line(const Release& release) {
  return release.version + "\t" + test::file_sha256(release.exe) + "\t" + kBase + release.path +
         "\t" + release.path + "\n";
}

constexpr const char* kIndexHeader =
    "# The executables that korvex-release publish placed in this site, oldest first:\n"
    "# version, SHA-256, URL and path in the site, separated by tabs. publish --prune reads "
    "it.\n";

TEST(Publish, LaysOutTheExecutableAtItsUrlAndTheFeeds) {
  Publisher publisher;
  const Release release = publisher.make("2.0.0", "stable");
  const auto run = publisher.publish(release);
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.standard_output,
            "ok: release 2.0.0 (stable) verified; " + utf8(release.exe) +
                " is its executable\n"
                "placed releases/2.0.0/Korvex.exe\n"
                "wrote stable.json: release 2.0.0 (stable) offered to 100 % of installations\n"
                "wrote beta.json: release 2.0.0 (stable) offered to 100 % of installations\n"
                "upload in this order (executables first, feeds last), with these "
                "Cache-Control headers:\n"
                "  releases/2.0.0/Korvex.exe: " +
                std::string(kImmutable) + "\n  stable.json: " + kShortLived +
                "\n  beta.json: " + kShortLived + "\n");

  EXPECT_EQ(file_text(publisher.in_site("releases/2.0.0/Korvex.exe")), file_text(release.exe));
  // Each feed carries the envelope as sign wrote it, byte for byte, beside a statement of its
  // own channel that offers it to all.
  for (const std::string_view channel : {"stable", "beta"}) {
    SCOPED_TRACE(channel);
    const auto offered = offered_by(publisher.in_site(std::string(channel) + ".json"));
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ(offered->feed.envelope_text, envelope_value(release));
    EXPECT_EQ(offered->statement.channel, channel);
    EXPECT_EQ(offered->statement.version, "2.0.0");
    EXPECT_EQ(offered->statement.rollout_percent, 100u);
    EXPECT_FALSE(offered->statement.withdrawn);
    EXPECT_FALSE(offered->statement.notes_sha256);
    EXPECT_EQ(offered->statement.expires_at - offered->statement.issued_at,
              release::kDefaultFeedLifetimeSeconds);
  }
  EXPECT_EQ(file_text(publisher.in_site("korvex-site-index.txt")),
            kIndexHeader + index_line(release));
  EXPECT_EQ(list_folder(publisher.site()),
            (std::vector<std::wstring>{L"beta.json", L"korvex-site-index.txt", L"releases",
                                       L"stable.json"}));
  EXPECT_TRUE(temporary_files(publisher.site()).empty());

  // Again: the executable is found in place and left alone.
  const auto again = publisher.publish(release);
  EXPECT_EQ(again.exit_code, 0u) << again.standard_error;
  EXPECT_NE(again.standard_output.find("\nreleases/2.0.0/Korvex.exe was in place already\n"),
            std::string::npos)
      << again.standard_output;
  EXPECT_EQ(file_text(publisher.in_site("korvex-site-index.txt")),
            kIndexHeader + index_line(release));
}

TEST(Publish, AtAPartialRolloutTheFeedWrapsTheEnvelopeByteForByte) {
  Publisher publisher;
  const Release release = publisher.make("2.0.0", "beta");
  const auto run = publisher.publish(release, {L"--rollout", L"25"});
  ASSERT_EQ(run.exit_code, 0u) << run.standard_error;
  EXPECT_NE(run.standard_output.find(
                "wrote beta.json: release 2.0.0 (beta) offered to 25 % of installations\n"),
            std::string::npos);
  const auto decoded = offered_by(publisher.in_site("beta.json"));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->feed.envelope_text, envelope_value(release));
  EXPECT_EQ(decoded->statement.rollout_percent, 25u);
  // A beta release has no stable feed.
  EXPECT_FALSE(test::file_exists(publisher.in_site("stable.json")));
}

TEST(Publish, AStableReleaseReplacesTheBetaFeedUnlessItOffersANewerBeta) {
  Publisher publisher;
  struct Step {
    const char* name;
    const char* version;
    const char* channel;
    const char* stable_after;  // the versions the feeds then offer; "(none)" for no feed
    const char* beta_after;
    const char* beta_line;  // a line that publish prints about the beta feed
  };
  const Step steps[] = {
      {"a beta first", "2.1.0", "beta", "(none)", "2.1.0",
       "wrote beta.json: release 2.1.0 (beta) offered to 100 % of installations"},
      {"an older stable keeps the newer beta", "2.0.0", "stable", "2.0.0", "2.1.0",
       "kept beta.json: it offers the newer beta 2.1.0"},
      {"the same version as the beta replaces it", "2.1.0", "stable", "2.1.0", "2.1.0",
       "wrote beta.json: release 2.1.0 (stable) offered to 100 % of installations"},
      {"a newer stable replaces the stable it put there", "2.2.0", "stable", "2.2.0", "2.2.0",
       "wrote beta.json: release 2.2.0 (stable) offered to 100 % of installations"},
      {"a beta leaves the stable feed alone", "3.0.0", "beta", "2.2.0", "3.0.0",
       "wrote beta.json: release 3.0.0 (beta) offered to 100 % of installations"},
  };
  std::uint64_t padding = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const Release release =
        publisher.make(step.version, step.channel, 2, ++padding,
                       "releases/" + std::string(step.version) + "-" + step.channel + ".exe");
    const auto run = publisher.publish(release);
    ASSERT_EQ(run.exit_code, 0u) << run.standard_error;
    EXPECT_NE(run.standard_output.find(std::string(step.beta_line) + "\n"), std::string::npos)
        << run.standard_output;
    EXPECT_EQ(version_offered(publisher.in_site("stable.json")), step.stable_after);
    EXPECT_EQ(version_offered(publisher.in_site("beta.json")), step.beta_after);
  }
  // Every executable stays for applications still downloading it.
  for (const char* name : {"2.1.0-beta.exe", "2.0.0-stable.exe", "2.1.0-stable.exe",
                           "2.2.0-stable.exe", "3.0.0-beta.exe"}) {
    EXPECT_TRUE(test::file_exists(publisher.in_site(std::string("releases/") + name))) << name;
  }
}

// Whether a stable release replaces the beta feed is decided by the beta feed's version,
// which is believed only when it verifies with the publisher's key.
TEST(Publish, ABetaFeedThatDoesNotVerifyIsNotPublishedOver) {
  Publisher publisher;
  const auto other_key = test::generate_signing_key();
  ASSERT_TRUE(other_key.has_value());
  const Release release = publisher.make("2.0.0", "stable");
  const Envelope envelope =
      decode_record<Envelope>(file_text(release.envelope)).value_or(Envelope{});
  const auto payload = decode_base64url(envelope.payload);
  ASSERT_TRUE(payload.has_value());
  const Envelope forged =
      test::signed_envelope(std::string(payload->begin(), payload->end()), *other_key);
  test::make_folder(publisher.site());
  const std::string beta_feed = release::envelope_text(forged);
  write_file(publisher.in_site("beta.json"), beta_feed);
  const auto run = publisher.publish(release);
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(run.standard_error,
            "korvex-release publish: " + utf8(publisher.in_site("beta.json")) +
                " holds a release that does not verify with the public key (verification_failed: "
                "Release signature is not valid for this publisher.); remove it to publish over "
                "it\n");
  EXPECT_EQ(file_text(publisher.in_site("beta.json")), beta_feed);
  EXPECT_EQ(list_folder(publisher.site()), std::vector<std::wstring>{L"beta.json"});
}

TEST(Publish, RefusesAUrlThatLiesOutsideTheBaseOrCannotBeMappedAndWritesNothing) {
  struct Row {
    const char* name;
    std::string url_base;
    std::string path;
    std::string reason;  // after the URL; empty: outside the base
  };
  const std::string map = " cannot be mapped safely to a file in the site folder: ";
  const Row rows[] = {
      {"another host", "https://elsewhere.example.com/", "Korvex.exe", ""},
      {"a parent folder", kBase, "../Korvex.exe", map + "it has an empty, . or .. segment"},
      {"a query", kBase, "Korvex.exe?v=2",
       map + "it has a query or a fragment, which a static host does not map to a file"},
      {"percent-encoding", kBase, "%2e%2e/Korvex.exe",
       map + "it is percent-encoded, which hosts decode differently"},
      {"the feed's name", kBase, "stable.json",
       map + "it names stable.json at the top of the site, a file of the site itself"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Publisher publisher;
    const Release release = publisher.make("2.0.0", "stable", 2, 0, row.path, row.url_base);
    const std::string url = row.url_base + row.path;
    const std::string line =
        row.reason.empty() ? "the manifest's URL " + url + " does not lie under --base-url " + kBase
                           : "the manifest's URL " + url + row.reason;
    const auto run = publisher.publish(release);
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_EQ(run.standard_error, "korvex-release publish: " + line + "\n");
    EXPECT_EQ(run.standard_output, "");
    EXPECT_FALSE(test::file_exists(publisher.site()));
  }
}

// publish checks the release as verify does for a beta application, and refuses with the
// very line that verify prints (the tool's own lines with the command's name).
TEST(Publish, RefusesWhatVerifyRefusesWithTheSameLine) {
  Publisher publisher;
  const Release good = publisher.make("2.0.0", "stable");
  const Release other = publisher.make("2.0.1", "stable", 1);
  Envelope changed = decode_record<Envelope>(file_text(good.envelope)).value_or(Envelope{});
  const auto payload = decode_base64url(changed.payload);
  ASSERT_TRUE(payload.has_value());
  std::string payload_text(payload->begin(), payload->end());
  payload_text.replace(payload_text.find("\"2.0.0\""), 7, "\"2.0.9\"");
  changed.payload = encode_base64url(test::bytes_of(payload_text));
  const std::wstring changed_path = publisher.folder() / L"changed.json";
  write_file(changed_path, release::envelope_text(changed));
  const std::wstring not_envelope = publisher.folder() / L"not-envelope.json";
  write_file(not_envelope, R"({"status": "available"})");
  const auto other_key = test::generate_signing_key();
  ASSERT_TRUE(other_key.has_value());
  const std::wstring other_public = publisher.folder() / L"other.jwk";
  write_file(other_public, other_key->public_jwk());

  struct Row {
    const char* name;
    std::wstring public_key;
    std::wstring envelope;
    std::wstring exe;
  };
  const Row rows[] = {
      {"a changed manifest", publisher.public_key(), changed_path, good.exe},
      {"another publisher's key", other_public, good.envelope, good.exe},
      {"another executable", publisher.public_key(), good.envelope, other.exe},
      {"a missing executable", publisher.public_key(), good.envelope,
       publisher.folder() / L"missing.exe"},
      {"not an envelope", publisher.public_key(), not_envelope, good.exe},
      {"a missing envelope", publisher.public_key(), publisher.folder() / L"missing.json",
       good.exe},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto verified =
        run_release_tool({L"verify", L"--public", row.public_key, L"--envelope", row.envelope,
                          L"--exe", row.exe, L"--job-channel", L"beta"});
    ASSERT_EQ(verified.exit_code, 1u);
    std::string line = verified.standard_error;
    const std::string verify_prefix = "korvex-release verify: ";
    if (line.starts_with(verify_prefix)) {
      line = "korvex-release publish: " + line.substr(verify_prefix.size());
    }
    const auto published =
        run_release_tool({L"publish", L"--public", row.public_key, L"--private",
                          publisher.private_key(), L"--envelope", row.envelope, L"--exe", row.exe,
                          L"--site", publisher.site(), L"--base-url", wide(kBase)});
    EXPECT_EQ(published.exit_code, 1u);
    EXPECT_EQ(published.standard_error, line);
    EXPECT_EQ(published.standard_output, "");
    EXPECT_FALSE(test::file_exists(publisher.site()));
  }
}

TEST(Publish, RefusesToReplaceAnExecutableThatWasPublishedAtTheSameUrl) {
  Publisher publisher;
  const Release first = publisher.make("2.0.0", "stable");
  ASSERT_EQ(publisher.publish(first).exit_code, 0u);
  const Release rebuilt = publisher.make("2.0.0", "stable", 2, 1);
  const std::string stable_before = file_text(publisher.in_site("stable.json"));
  const auto run = publisher.publish(rebuilt);
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(run.standard_error,
            "korvex-release publish: " + utf8(publisher.in_site("releases/2.0.0/Korvex.exe")) +
                " already holds another file: an executable's URL is served "
                "as immutable, so a changed release needs a new URL\n");
  EXPECT_EQ(file_text(publisher.in_site("releases/2.0.0/Korvex.exe")), file_text(first.exe));
  EXPECT_EQ(file_text(publisher.in_site("stable.json")), stable_before);
}

TEST(Publish, UsageErrors) {
  Publisher publisher;
  const Release release = publisher.make("2.0.0", "stable");
  auto without_base = publisher.publish_arguments(release);
  without_base.resize(without_base.size() - 2);
  struct Row {
    const char* name;
    std::vector<std::wstring> arguments;
    std::string line;
  };
  auto with = [&](std::vector<std::wstring> extra) {
    auto arguments = publisher.publish_arguments(release);
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  };
  const Row rows[] = {
      {"no base URL", without_base, "missing --base-url"},
      {"nothing to publish or prune",
       {L"publish", L"--site", publisher.site()},
       "missing --public"},
      {"a rollout above 100", with({L"--rollout", L"101"}),
       "--rollout must be a whole number from 0 to 100"},
      {"a rollout with a sign", with({L"--rollout", L"+5"}),
       "--rollout must be a whole number from 0 to 100"},
      {"a prune count that is no number", with({L"--prune", L"all"}),
       "--prune must be a whole number of executables to keep"},
      {"a site wait that is no number", with({L"--site-wait", L"1.5"}),
       "--site-wait must be a whole number of seconds from 0 to 86400"},
      {"a site wait beyond a day", with({L"--site-wait", L"86401"}),
       "--site-wait must be a whole number of seconds from 0 to 86400"},
      {"a lifetime without its unit", with({L"--expires-in", L"7"}),
       "--expires-in must be a whole number and s, m, h or d, such as 7d"},
      {"a lifetime of nothing", with({L"--expires-in", L"0d"}),
       "--expires-in must be a whole number and s, m, h or d, such as 7d"},
      {"an http base URL",
       {L"publish", L"--public", publisher.public_key(), L"--private", publisher.private_key(),
        L"--envelope", release.envelope, L"--exe", release.exe, L"--site", publisher.site(),
        L"--base-url", L"http://downloads.example.com/"},
       "--base-url http://downloads.example.com/ must be an https URL with a host and without a "
       "user name, white space, query or fragment"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto run = run_release_tool(row.arguments);
    EXPECT_EQ(run.exit_code, 2u);
    EXPECT_EQ(run.standard_error,
              "korvex-release publish: " + row.line + " (see korvex-release publish --help)\n");
    EXPECT_FALSE(test::file_exists(publisher.site()));
  }
}

TEST(Publish, PruneKeepsTheLastAndWhatAFeedNames) {
  Publisher publisher;
  // The beta feed keeps offering 9.0.0 while stable releases follow.
  const Release beta = publisher.make("9.0.0", "beta", 1);
  const Release first = publisher.make("1.0.0", "stable", 2, 1);
  const Release second = publisher.make("1.1.0", "stable", 2, 2);
  const Release third = publisher.make("1.2.0", "stable", 2, 3);
  for (const Release* release : {&beta, &first, &second, &third}) {
    ASSERT_EQ(publisher.publish(*release).exit_code, 0u) << release->version;
  }

  const auto pruned = run_release_tool({L"publish", L"--site", publisher.site(), L"--prune", L"1"});
  EXPECT_EQ(pruned.standard_error, "");
  EXPECT_EQ(pruned.exit_code, 0u);
  EXPECT_EQ(pruned.standard_output,
            "kept releases/9.0.0/Korvex.exe: beta.json names it\n"
            "removed releases/1.0.0/Korvex.exe (release 1.0.0)\n"
            "removed releases/1.1.0/Korvex.exe (release 1.1.0)\n"
            "remove the same files from the host; no feed names them\n");
  EXPECT_EQ(list_folder(publisher.in_site("releases")),
            (std::vector<std::wstring>{L"1.2.0", L"9.0.0"}));
  EXPECT_EQ(file_text(publisher.in_site("korvex-site-index.txt")),
            kIndexHeader + index_line(beta) + index_line(third));

  // Pruning with a publish: the new release is the last one.
  const Release fourth = publisher.make("1.3.0", "stable", 2, 4);
  const auto both = publisher.publish(fourth, {L"--prune", L"0"});
  EXPECT_EQ(both.exit_code, 0u) << both.standard_error;
  EXPECT_NE(both.standard_output.find("removed releases/1.2.0/Korvex.exe (release 1.2.0)\n"),
            std::string::npos)
      << both.standard_output;
  EXPECT_NE(both.standard_output.find("kept releases/1.3.0/Korvex.exe: stable.json names it\n"),
            std::string::npos);
  EXPECT_EQ(list_folder(publisher.in_site("releases")),
            (std::vector<std::wstring>{L"1.3.0", L"9.0.0"}));
}

TEST(Publish, PruneRefusesWhenAFeedCannotBeRead) {
  Publisher publisher;
  ASSERT_EQ(publisher.publish(publisher.make("1.0.0", "stable")).exit_code, 0u);
  ASSERT_EQ(publisher.publish(publisher.make("1.1.0", "stable", 2, 1)).exit_code, 0u);
  write_file(publisher.in_site("beta.json"), "{");
  const auto run = run_release_tool({L"publish", L"--site", publisher.site(), L"--prune", L"0"});
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(run.standard_error, "korvex-release publish: " + utf8(publisher.in_site("beta.json")) +
                                    " is not a feed: EOF while parsing an object at line 1 "
                                    "column 1\n");
  EXPECT_TRUE(test::file_exists(publisher.in_site("releases/1.0.0/Korvex.exe")));
}

TEST(Publish, PruneRefusesAnIndexThatNamesAPathOutsideTheSite) {
  Publisher publisher;
  const Release release = publisher.make("1.0.0", "stable");
  ASSERT_EQ(publisher.publish(release).exit_code, 0u);
  const std::wstring outside = publisher.folder() / L"outside.exe";
  write_file(outside, "MZ");
  const std::string index = file_text(publisher.in_site("korvex-site-index.txt"));
  write_file(publisher.in_site("korvex-site-index.txt"),
             index + "0.9.0\t" + std::string(64, 'a') + "\t" + kBase + "x.exe\t../outside.exe\n");
  const auto run = run_release_tool({L"publish", L"--site", publisher.site(), L"--prune", L"0"});
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(run.standard_error,
            "korvex-release publish: " + utf8(publisher.in_site("korvex-site-index.txt")) +
                " line 4 names the path ../outside.exe, which is not one of the site: it has an "
                "empty, . or .. segment\n");
  EXPECT_TRUE(test::file_exists(outside));
}

// A file or a link where a folder of the executable's path should be could take the
// writes elsewhere: both are refused before anything is written.
TEST(Publish, RefusesAFileWhereAFolderOfThePathShouldBe) {
  Publisher publisher;
  test::make_folder(publisher.site());
  write_file(publisher.in_site("releases"), "not a folder");
  const auto run = publisher.publish(publisher.make("2.0.0", "stable"));
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(run.standard_error, "korvex-release publish: " + utf8(publisher.in_site("releases")) +
                                    " is not a folder of the site but a file or a link; publish "
                                    "writes into real folders only\n");
  EXPECT_EQ(list_folder(publisher.site()), std::vector<std::wstring>{L"releases"});
}

TEST(Publish, RefusesALinkWhereAFolderOfThePathShouldBe) {
  Publisher publisher;
  TempFolder outside;
  test::make_folder(publisher.site());
  const std::wstring link = publisher.in_site("releases");
  // 0x2: unprivileged creation, where developer mode allows it.
  if (!CreateSymbolicLinkW(link.c_str(), outside.path().c_str(),
                           SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2) ||
      !platform::canonicalize(link).has_value()) {
    GTEST_SKIP() << "directory links cannot be made and opened here (Wine reports success for "
                    "CreateSymbolicLinkW, but the link cannot be opened)";
  }
  const auto run = publisher.publish(publisher.make("2.0.0", "stable"));
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(run.standard_error, "korvex-release publish: " + utf8(link) +
                                    " is not a folder of the site but a file or a link; publish "
                                    "writes into real folders only\n");
  EXPECT_TRUE(list_folder(outside.path()).empty());
}

// Windows finds a folder without regard to the case of its name; a host that tells the
// cases apart would serve a file placed there at another URL than the manifest's.
TEST(Publish, RefusesAPathThatTheSiteHoldsUnderAnotherCase) {
  Publisher publisher;
  ASSERT_EQ(publisher.publish(publisher.make("1.0.0", "stable")).exit_code, 0u);
  const Release release = publisher.make("2.0.0", "stable", 2, 1, "Releases/2.0.0/Korvex.exe");
  const auto run = publisher.publish(release);
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(run.standard_error, "korvex-release publish: " + utf8(publisher.in_site("Releases")) +
                                    " is named releases in the site folder: a host that tells "
                                    "the cases apart would serve it at another URL\n");
  EXPECT_EQ(version_offered(publisher.in_site("stable.json")), "1.0.0");
  EXPECT_FALSE(test::file_exists(publisher.in_site("releases/2.0.0/Korvex.exe")));
}

// Whenever a feed names an executable (or notes), that executable is in its place whole:
// checked at every rename into the site, as a host serving the folder could see it.
TEST(Publish, NoFeedEverNamesAnExecutableThatIsNotInPlace) {
  Publisher publisher;
  const std::string base = *release::site_base_url(kBase);
  std::vector<std::string> placed;
  std::vector<std::string> problems;
  const auto check_site = [&](std::string_view site_path) {
    placed.emplace_back(site_path);
    for (const char* feed : {"stable.json", "beta.json"}) {
      const auto offered = offered_by(publisher.in_site(feed));
      if (!offered) continue;
      const auto path = release::site_path_of_url(offered->manifest.url, base);
      if (!path) {
        problems.push_back(std::string(feed) + " names " + offered->manifest.url);
        continue;
      }
      if (!check_staged_executable(publisher.in_site(*path), offered->manifest)) {
        problems.push_back("after " + std::string(site_path) + ", " + feed + " names " + *path +
                           ", which is not in place");
      }
      const std::string notes = notes_name_beside(feed);
      if (offered->statement.notes_sha256 &&
          test::cng_sha256_hex(read_file(publisher.in_site(notes)).value_or("")) !=
              *offered->statement.notes_sha256) {
        problems.push_back("after " + std::string(site_path) + ", " + feed + " names notes that " +
                           notes + " does not hold");
      }
    }
  };
  const auto key = read_file(publisher.public_key()).value_or("");
  for (const auto& [version, padding, notes] :
       std::vector<std::tuple<std::string, std::uint64_t, std::optional<std::string>>>{
           {"1.0.0", 0, std::nullopt}, {"1.1.0", 1, "- 1.1.0\n"}}) {
    const Release release = publisher.make(version, "stable", 2, padding);
    auto verified = release::verify_release_files(key, release.envelope, kBetaChannel, release.exe);
    ASSERT_TRUE(verified.has_value()) << verified.error().line();
    placed.clear();
    const release::Publication publication{
        publisher.site(),
        base,
        std::move(*verified),
        release.exe,
        50,
        key,
        false,
        release::FeedSigning{test::development_signing_key().value_or(test::SigningKey{})},
        notes};
    const auto report = release::publish_to_site(publication, check_site);
    ASSERT_TRUE(report.has_value()) << report.error().line();
    using Kind = release::SiteFile::Kind;
    std::vector<release::SiteFile> uploads = {{Kind::executable, release.path}};
    for (const std::string channel : {"stable", "beta"}) {
      if (notes) uploads.push_back({Kind::notes, channel + "-notes.txt"});
      uploads.push_back({Kind::feed, channel + ".json"});
    }
    std::vector<std::string> written = {release.path, "korvex-site-index.txt"};
    for (std::size_t i = 1; i < uploads.size(); ++i) written.push_back(uploads[i].path);
    EXPECT_EQ(placed, written);
    EXPECT_EQ(report->uploads, uploads);
  }
  EXPECT_TRUE(problems.empty()) << problems.front();
}

// The same, watched from another thread while the tool publishes a large executable, as
// a host serving the folder reads it: every time a feed is seen, its executable is whole.
TEST(Publish, AWatcherOfTheFolderNeverSeesAFeedBeforeItsExecutable) {
  Publisher publisher;
  // Large enough that the copy takes a while.
  const Release release = publisher.make("2.0.0", "stable", 2, 96ull << 20);
  const std::string base = *release::site_base_url(kBase);
  std::atomic<bool> done{false};
  std::size_t looks = 0;
  std::size_t feeds_seen = 0;
  std::vector<std::string> problems;
  std::thread watcher([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (std::chrono::steady_clock::now() < deadline) {
      const bool last_look = done.load();
      ++looks;
      for (const char* feed : {"stable.json", "beta.json"}) {
        const auto text = read_file(publisher.in_site(feed));
        if (!text) continue;
        ++feeds_seen;
        const auto decoded = decode_feed(*text);
        if (!decoded) {
          problems.push_back(std::string(feed) + " was seen half-written");
          continue;
        }
        const auto offered = offered_by(publisher.in_site(feed));
        const auto path = release::site_path_of_url(offered ? offered->manifest.url : "", base);
        if (!offered || !path ||
            !check_staged_executable(publisher.in_site(*path), offered->manifest)) {
          problems.push_back(std::string(feed) + " was seen before its executable was whole");
        }
      }
      if (last_look) break;
    }
  });
  const auto run = publisher.publish(release);
  done = true;
  watcher.join();
  EXPECT_EQ(run.exit_code, 0u) << run.standard_error;
  EXPECT_GT(looks, 1u);
  EXPECT_GT(feeds_seen, 0u);  // at least the last look, after the tool ended
  EXPECT_TRUE(problems.empty()) << problems.front();
}

// Every file of the site but its lock, by its path, with its bytes.
std::map<std::wstring, std::string> site_files(const Publisher& publisher) {
  std::map<std::wstring, std::string> files;
  if (!test::file_exists(publisher.site())) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(publisher.site())) {
    if (!entry.is_regular_file() || entry.path().filename() == L"korvex-site.lock") continue;
    files[entry.path().wstring()] = file_text(entry.path().wstring());
  }
  return files;
}

constexpr const char* kRollbackAdvice =
    "; publishing over it would hold back every installation that has it. Nothing was "
    "written; give --allow-older to publish a deliberate rollback release";

// A release older than the one a feed offers, or of its version with another executable,
// would freeze the installations that have it: refused, the site untouched, unless
// --allow-older says that it is a deliberate rollback release.
TEST(Publish, RefusesARollbackOfAFeedUnlessAllowOlderIsGiven) {
  struct Row {
    const char* name;
    const char* version;
    const char* channel;
    std::uint64_t padding;
    std::string path;                // empty: the version's
    std::vector<std::string> feeds;  // that the release replaces
    // What the refusal says of the feeds, after "korvex-release publish: "; {sha} is the
    // SHA-256 of the published 2.0.0.
    std::string refusal;
  };
  const Row rows[] = {
      {"an older stable release",
       "1.0.0",
       "stable",
       0,
       "",
       {"stable.json", "beta.json"},
       "stable.json offers release 2.0.0, newer than 1.0.0"},
      {"the same version with another executable",
       "2.0.0",
       "stable",
       1,
       "releases/2.0.0-rebuilt/Korvex.exe",
       {"stable.json", "beta.json"},
       "stable.json offers release 2.0.0 with another executable (SHA-256 {sha})"},
      {"an older beta over the stable release in the beta feed",
       "1.5.0",
       "beta",
       0,
       "",
       {"beta.json"},
       "beta.json offers release 2.0.0, newer than 1.5.0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Publisher publisher;
    const Release published = publisher.make("2.0.0", "stable");
    ASSERT_EQ(publisher.publish(published).exit_code, 0u);
    const auto before = site_files(publisher);
    const Release rollback = publisher.make(row.version, row.channel, 1, row.padding, row.path);
    std::string refusal = row.refusal;
    if (const auto at = refusal.find("{sha}"); at != std::string::npos) {
      refusal.replace(at, 5, test::file_sha256(published.exe));
    }

    const auto refused = publisher.publish(rollback);
    EXPECT_EQ(refused.exit_code, 1u);
    EXPECT_EQ(refused.standard_error,
              "korvex-release publish: " + refusal + std::string(kRollbackAdvice) + "\n");
    EXPECT_EQ(site_files(publisher), before) << "a refused rollback changed the site";

    const auto allowed = publisher.publish(rollback, {L"--allow-older"});
    EXPECT_EQ(allowed.exit_code, 0u) << allowed.standard_error;
    EXPECT_NE(allowed.standard_output.find("rolled back: " + refusal), std::string::npos)
        << allowed.standard_output;
    for (const std::string& feed : row.feeds) {
      EXPECT_EQ(version_offered(publisher.in_site(feed)), row.version) << feed;
    }
    EXPECT_TRUE(test::file_exists(publisher.in_site(rollback.path)));
  }
}

// The modification time of every file of the site.
std::map<std::wstring, std::filesystem::file_time_type> site_times(const Publisher& publisher) {
  std::map<std::wstring, std::filesystem::file_time_type> times;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(publisher.site())) {
    if (entry.is_regular_file()) times[entry.path().wstring()] = entry.last_write_time();
  }
  return times;
}

// A sync that goes by time uploads what changed: publishing the same release again, or a
// rollout to the share that the feed has, writes nothing. The files' times are set a day
// back first, so that any write, however soon, would show.
TEST(Publish, AnUnchangedRepublishLeavesEveryFileUntouched) {
  Publisher publisher;
  const Release release = publisher.make("2.0.0", "stable");
  const std::wstring notes = publisher.folder() / L"notes.md";
  write_file(notes, "- Faster start\n");
  ASSERT_EQ(publisher.publish(release, {L"--rollout", L"50", L"--notes", notes}).exit_code, 0u);
  for (const auto& [path, time] : site_times(publisher)) {
    std::filesystem::last_write_time(std::filesystem::path(path), time - std::chrono::hours(24));
  }
  const auto files = site_files(publisher);
  const auto times = site_times(publisher);

  const auto again = publisher.publish(release, {L"--rollout", L"50", L"--notes", notes});
  EXPECT_EQ(again.exit_code, 0u) << again.standard_error;
  EXPECT_NE(again.standard_output.find(
                "unchanged stable.json: release 2.0.0 (stable) offered to 50 % of installations"),
            std::string::npos)
      << again.standard_output;
  EXPECT_NE(again.standard_output.find(
                "unchanged stable-notes.txt: the notes of release 2.0.0, named by stable.json"),
            std::string::npos)
      << again.standard_output;
  const auto same_share =
      run_release_tool({L"rollout", L"--private", publisher.private_key(), L"--site",
                        publisher.site(), L"--channel", L"stable", L"--percent", L"50"});
  EXPECT_EQ(same_share.exit_code, 0u) << same_share.standard_error;
  EXPECT_EQ(site_files(publisher), files);
  EXPECT_EQ(site_times(publisher), times) << "an unchanged file was written again";

  // A changed share is written, and the times show it.
  const auto wider =
      run_release_tool({L"rollout", L"--private", publisher.private_key(), L"--site",
                        publisher.site(), L"--channel", L"stable", L"--percent", L"60"});
  EXPECT_EQ(wider.exit_code, 0u) << wider.standard_error;
  const std::wstring stable = publisher.in_site("stable.json");
  EXPECT_NE(site_times(publisher).at(stable), times.at(stable));
  EXPECT_EQ(site_times(publisher).at(publisher.in_site("beta.json")),
            times.at(publisher.in_site("beta.json")));
}

// The lock of the site, held as a run of publish or rollout holds it.
platform::IoResult<platform::unique_file> hold_site_lock(const Publisher& publisher) {
  return platform::open_file(publisher.in_site("korvex-site.lock"), GENERIC_READ | DELETE, 0,
                             OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE);
}

// A run waits for the one that holds the site, and refuses after --site-wait with a line,
// having changed nothing; a lock file that no run holds, as a power cut leaves it, is
// simply taken.
TEST(Publish, ARunWaitsForTheSiteWithinABoundAndTakesALockThatNoRunHolds) {
  Publisher publisher;
  ASSERT_EQ(publisher.publish(publisher.make("1.0.0", "stable")).exit_code, 0u);
  const Release release = publisher.make("2.0.0", "stable");
  const std::string lock = utf8(publisher.in_site("korvex-site.lock"));
  const auto before = site_files(publisher);
  {
    const auto held = hold_site_lock(publisher);
    ASSERT_TRUE(held.has_value()) << held.error().text();
    const auto waited = publisher.publish(release, {L"--site-wait", L"1"});
    EXPECT_EQ(waited.exit_code, 1u);
    EXPECT_EQ(waited.standard_error,
              "korvex-release publish: another korvex-release run holds the site lock " + lock +
                  " and has not let go of it in 1 s; nothing was changed, try again when it "
                  "has finished\n");
    const auto rollout = run_release_tool({L"rollout", L"--private", publisher.private_key(),
                                           L"--site", publisher.site(), L"--channel", L"stable",
                                           L"--percent", L"5", L"--site-wait", L"0"});
    EXPECT_EQ(rollout.exit_code, 1u);
    EXPECT_EQ(rollout.standard_error,
              "korvex-release rollout: another korvex-release run holds the site lock " + lock +
                  " and has not let go of it in 0 s; nothing was changed, try again when it "
                  "has finished\n");
    const auto pruned = run_release_tool(
        {L"publish", L"--site", publisher.site(), L"--prune", L"0", L"--site-wait", L"0"});
    EXPECT_EQ(pruned.exit_code, 1u) << pruned.standard_output;
    EXPECT_EQ(site_files(publisher), before);
  }

  // Held, then let go while the run waits: the run goes on.
  {
    auto held = hold_site_lock(publisher);
    ASSERT_TRUE(held.has_value()) << held.error().text();
    std::optional<ProcessResult> run;
    std::thread waiting([&] { run = publisher.publish(release, {L"--site-wait", L"100"}); });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    held->reset();
    waiting.join();
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->exit_code, 0u) << run->standard_error;
    EXPECT_EQ(version_offered(publisher.in_site("stable.json")), "2.0.0");
  }

  // Left behind with no holder: taken at once, and gone when the run ends.
  write_file(publisher.in_site("korvex-site.lock"), "");
  const auto taken = run_release_tool({L"rollout", L"--private", publisher.private_key(), L"--site",
                                       publisher.site(), L"--channel", L"stable", L"--percent",
                                       L"5", L"--site-wait", L"0"});
  EXPECT_EQ(taken.exit_code, 0u) << taken.standard_error;
  EXPECT_FALSE(test::file_exists(publisher.in_site("korvex-site.lock")));
  EXPECT_EQ(publisher.publish(release, {L"--site-wait", L"0"}).exit_code, 0u);
}

// Several publish runs and a rollout started at once: each sees the others' results. Every
// run that reports success has its executable in the index and in place, a run that was
// refused placed nothing, and the feeds offer the newest release, which a rollout that
// read the feed before it never writes back.
TEST(Publish, RunsAtOnceOnOneSiteLoseNoWork) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Publisher publisher;
    const Release first = publisher.make("1.0.0", "stable");
    ASSERT_EQ(publisher.publish(first).exit_code, 0u);
    std::vector<Release> releases;
    for (const char* version : {"2.0.0", "2.1.0", "2.2.0"}) {
      releases.push_back(publisher.make(version, "stable", 2, releases.size() + 1));
    }
    std::vector<ProcessResult> runs(releases.size());
    ProcessResult rollout;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < releases.size(); ++i) {
      threads.emplace_back([&, i] {
        runs[i] = publisher.publish(releases[i], {L"--site-wait", L"100"});
      });
    }
    threads.emplace_back([&] {
      rollout = run_release_tool({L"rollout", L"--private", publisher.private_key(), L"--site",
                                  publisher.site(), L"--channel", L"stable", L"--percent", L"50",
                                  L"--site-wait", L"100"});
    });
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(rollout.exit_code, 0u) << rollout.standard_error;
    const std::string index = file_text(publisher.in_site("korvex-site-index.txt"));
    EXPECT_NE(index.find(index_line(first)), std::string::npos);
    for (std::size_t i = 0; i < releases.size(); ++i) {
      SCOPED_TRACE(releases[i].version);
      if (runs[i].exit_code == 0) {
        EXPECT_NE(index.find(index_line(releases[i])), std::string::npos)
            << "a publish that succeeded is missing from the index:\n"
            << index;
        EXPECT_TRUE(test::file_exists(publisher.in_site(releases[i].path)));
      } else {
        // Only a newer release published first refuses it.
        EXPECT_EQ(runs[i].exit_code, 1u);
        EXPECT_TRUE(runs[i].standard_error.starts_with(
            "korvex-release publish: stable.json offers release 2."))
            << runs[i].standard_error;
        EXPECT_EQ(index.find(releases[i].path), std::string::npos);
        EXPECT_FALSE(test::file_exists(publisher.in_site(releases[i].path)));
      }
    }
    EXPECT_EQ(runs.back().exit_code, 0u) << runs.back().standard_error;
    EXPECT_EQ(version_offered(publisher.in_site("stable.json")), "2.2.0");
    EXPECT_EQ(version_offered(publisher.in_site("beta.json")), "2.2.0");
    EXPECT_FALSE(test::file_exists(publisher.in_site("korvex-site.lock")));
    EXPECT_TRUE(temporary_files(publisher.site()).empty());
  }
}

TEST(RolloutCommand, ChangesOnlyTheShareAndHaltOffersNone) {
  Publisher publisher;
  const Release release = publisher.make("2.0.0", "stable");
  ASSERT_EQ(publisher.publish(release, {L"--rollout", L"10"}).exit_code, 0u);
  const std::wstring stable = publisher.in_site("stable.json");
  const auto published = offered_by(stable);
  ASSERT_TRUE(published.has_value());
  EXPECT_EQ(published->statement.rollout_percent, 10u);
  std::uint64_t sequence = published->statement.sequence;

  struct Step {
    const wchar_t* percent;
    std::uint32_t in_feed;
    std::string line;
  };
  const Step steps[] = {
      {L"50", 50,
       "wrote stable.json: release 2.0.0 (stable) offered to 50 % of installations (was "
       "10 %)"},
      {L"0", 0,
       "wrote stable.json: release 2.0.0 (stable) halted, offered to no installation (was "
       "50 %)"},
      {L"100", 100,
       "wrote stable.json: release 2.0.0 (stable) offered to 100 % of installations (was "
       "0 %)"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(utf8(step.percent));
    const auto run =
        run_release_tool({L"rollout", L"--site", publisher.site(), L"--channel", L"stable",
                          L"--percent", step.percent, L"--private", publisher.private_key()});
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.standard_output,
              step.line +
                  "\nnote: beta.json offers the same release to 10 % of installations; change it "
                  "with --channel beta\nupload in this order (executables first, feeds last), "
                  "with these Cache-Control headers:\n  stable.json: " +
                  kShortLived + "\n");
    const auto offered = offered_by(stable);
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ(offered->feed.envelope_text, envelope_value(release));
    EXPECT_EQ(offered->statement.rollout_percent, step.in_feed);
    // Every new decision outranks the one before it.
    EXPECT_GT(offered->statement.sequence, sequence);
    sequence = offered->statement.sequence;
  }
  EXPECT_EQ(version_offered(publisher.in_site("beta.json")), "2.0.0");
}

TEST(RolloutCommand, Refusals) {
  Publisher publisher;
  ASSERT_EQ(publisher.publish(publisher.make("2.0.0", "beta")).exit_code, 0u);
  struct Row {
    const char* name;
    std::vector<std::wstring> arguments;
    DWORD exit_code;
    std::string line;
  };
  const Row rows[] = {
      {"no stable feed",
       {L"--site", publisher.site(), L"--channel", L"stable", L"--percent", L"5"},
       1,
       utf8(publisher.in_site("stable.json")) + " does not exist; publish a release first"},
      {"another channel",
       {L"--site", publisher.site(), L"--channel", L"nightly", L"--percent", L"5"},
       2,
       "--channel must be stable or beta (see korvex-release rollout --help)"},
      {"above 100",
       {L"--site", publisher.site(), L"--channel", L"beta", L"--percent", L"101"},
       2,
       "--percent must be a whole number from 0 to 100 (see korvex-release rollout --help)"},
      {"a fraction",
       {L"--site", publisher.site(), L"--channel", L"beta", L"--percent", L"2.5"},
       2,
       "--percent must be a whole number from 0 to 100 (see korvex-release rollout --help)"},
      {"a site wait that is no number",
       {L"--site", publisher.site(), L"--channel", L"beta", L"--percent", L"5", L"--site-wait",
        L"soon"},
       2,
       "--site-wait must be a whole number of seconds from 0 to 86400 (see korvex-release "
       "rollout --help)"},
  };
  const std::string before = file_text(publisher.in_site("beta.json"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::wstring> arguments = {L"rollout", L"--private", publisher.private_key()};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    const auto run = run_release_tool(arguments);
    EXPECT_EQ(run.exit_code, row.exit_code);
    EXPECT_EQ(run.standard_error, "korvex-release rollout: " + row.line + "\n");
    EXPECT_EQ(file_text(publisher.in_site("beta.json")), before);
  }
}

}  // namespace
}  // namespace korvex

namespace korvex {
namespace {

// What the kit answers on the feed file, checked as an application checks it.
RefusalOr<app::UpdateCheck> kit_check(const std::wstring& feed, const TempFolder& jobs) {
  app::UpdateCheckRequest request;
  request.feed_url = "https://downloads.example.com/korvex/stable.json";
  request.application_version = "1.0.0";
  request.job_folder = utf8(jobs.path());
  return app::check_feed_text(request, file_text(feed));
}

TEST(RefreshFeeds, KeepsTheSiteValidPastTheFirstStatementsExpiry) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  Publisher publisher;
  TempFolder jobs;
  const Release release = publisher.make("2.0.0", "stable");
  ASSERT_EQ(publisher.publish(release, {L"--rollout", L"100", L"--expires-in", L"2s"}).exit_code,
            0u);
  const std::wstring stable = publisher.in_site("stable.json");
  const auto first = offered_by(stable);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(kit_check(stable, jobs)) << "fresh at first";

  // Past its expiry the kit refuses the feed as stale.
  RefusalOr<app::UpdateCheck> stale = kit_check(stable, jobs);
  for (int i = 0; i < 100 && stale; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stale = kit_check(stable, jobs);
  }
  ASSERT_FALSE(stale) << "the statement never expired";
  EXPECT_TRUE(stale.error().message.starts_with("The host serves a stale feed at "))
      << stale.error().line();

  const auto run = run_release_tool(
      {L"refresh-feeds", L"--site", publisher.site(), L"--private", publisher.private_key()});
  ASSERT_EQ(run.exit_code, 0u) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  EXPECT_TRUE(run.standard_output.starts_with(
      "signed stable.json: release 2.0.0 (stable) offered to 100 % of installations, signed "
      "until "))
      << run.standard_output;

  // The same decisions, a new lifetime and a higher sequence, the envelope byte for byte.
  for (const std::string_view feed : {"stable.json", "beta.json"}) {
    SCOPED_TRACE(feed);
    const auto refreshed = offered_by(publisher.in_site(feed));
    ASSERT_TRUE(refreshed.has_value());
    EXPECT_EQ(refreshed->feed.envelope_text, first->feed.envelope_text);
    EXPECT_EQ(refreshed->statement.rollout_percent, 100u);
    EXPECT_GT(refreshed->statement.sequence, first->statement.sequence);
    EXPECT_EQ(refreshed->statement.expires_at - refreshed->statement.issued_at,
              release::kDefaultFeedLifetimeSeconds);
  }
  const auto fresh = kit_check(stable, jobs);
  ASSERT_TRUE(fresh) << fresh.error().line();
  EXPECT_EQ(fresh->answer, app::FeedAnswer::update_available);
  ASSERT_TRUE(fresh->freshness);

  // A rollout after the refresh keeps outranking it, and a refresh keeps the share.
  ASSERT_EQ(run_release_tool({L"rollout", L"--site", publisher.site(), L"--channel", L"stable",
                              L"--percent", L"30", L"--private", publisher.private_key()})
                .exit_code,
            0u);
  ASSERT_EQ(run_release_tool({L"refresh-feeds", L"--site", publisher.site(), L"--private",
                              publisher.private_key(), L"--expires-in", L"12h"})
                .exit_code,
            0u);
  const auto kept = offered_by(stable);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->statement.rollout_percent, 30u);
  EXPECT_EQ(kept->statement.expires_at - kept->statement.issued_at, 12u * 60 * 60);
  const auto again = kit_check(stable, jobs);
  ASSERT_TRUE(again) << again.error().line();
  EXPECT_EQ(again->rollout_percent, 30u);
}

// The notes' SHA-256 of each feed's statement, none for a feed without notes.
std::optional<std::string> notes_named(const std::wstring& feed) {
  const auto offered = offered_by(feed);
  return offered ? offered->statement.notes_sha256 : std::nullopt;
}

TEST(Publish, NotesGoBesideEachFeedWrittenAndItsStatementNamesTheirSha256) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  Publisher publisher;
  TempFolder jobs;
  const Release release = publisher.make("2.0.0", "stable");
  const std::string notes = "# 2.0.0\n- Faster start\n- [More](https://example.com/2.0.0)\n";
  const std::wstring notes_file = publisher.folder() / L"notes.md";
  write_file(notes_file, notes);
  const auto published = publisher.publish(release, {L"--notes", notes_file});
  ASSERT_EQ(published.exit_code, 0u) << published.standard_error;
  EXPECT_EQ(published.standard_output,
            "ok: release 2.0.0 (stable) verified; " + utf8(release.exe) +
                " is its executable\n"
                "placed releases/2.0.0/Korvex.exe\n"
                "wrote stable-notes.txt: the notes of release 2.0.0, named by stable.json\n"
                "wrote stable.json: release 2.0.0 (stable) offered to 100 % of installations\n"
                "wrote beta-notes.txt: the notes of release 2.0.0, named by beta.json\n"
                "wrote beta.json: release 2.0.0 (stable) offered to 100 % of installations\n"
                "upload in this order (executables first, feeds last), with these "
                "Cache-Control headers:\n"
                "  releases/2.0.0/Korvex.exe: " +
                std::string(kImmutable) + "\n  stable-notes.txt: " + kShortLived +
                "\n  stable.json: " + kShortLived + "\n  beta-notes.txt: " + kShortLived +
                "\n  beta.json: " + kShortLived + "\n");
  const std::string digest = test::cng_sha256_hex(notes);
  for (const std::string_view channel : {"stable", "beta"}) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(file_text(publisher.in_site(std::string(channel) + "-notes.txt")), notes);
    EXPECT_EQ(notes_named(publisher.in_site(std::string(channel) + ".json")), digest);
  }
  EXPECT_FALSE(test::file_exists(publisher.in_site("stable-notes.json")));
  const std::wstring stable = publisher.in_site("stable.json");
  const auto checked = kit_check(stable, jobs);
  ASSERT_TRUE(checked) << checked.error().line();
  EXPECT_EQ(checked->answer, app::FeedAnswer::update_available);
  EXPECT_EQ(checked->notes_sha256, digest);

  // Each command that signs the statement anew keeps the notes of the release it speaks of,
  // withdrawn too: a later share offers the release again with them.
  const auto run = [&](std::vector<std::wstring> arguments) {
    arguments.insert(arguments.end(),
                     {L"--site", publisher.site(), L"--private", publisher.private_key()});
    const auto ran = run_release_tool(arguments);
    EXPECT_EQ(ran.exit_code, 0u) << ran.standard_error;
  };
  const struct {
    const char* name;
    std::vector<std::wstring> arguments;
    app::FeedAnswer answer;
  } steps[] = {
      {"a share",
       {L"rollout", L"--channel", L"stable", L"--percent", L"0"},
       app::FeedAnswer::not_offered},
      {"withdrawn",
       {L"rollout", L"--channel", L"stable", L"--withdraw"},
       app::FeedAnswer::no_release},
      {"refreshed", {L"refresh-feeds"}, app::FeedAnswer::no_release},
      {"offered again",
       {L"rollout", L"--channel", L"stable", L"--percent", L"100"},
       app::FeedAnswer::update_available},
      {"refreshed again",
       {L"refresh-feeds", L"--expires-in", L"1d"},
       app::FeedAnswer::update_available},
  };
  std::uint64_t sequence = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    run(step.arguments);
    const auto offered = offered_by(stable);
    ASSERT_TRUE(offered.has_value());
    EXPECT_GT(offered->statement.sequence, sequence) << "not signed anew";
    sequence = offered->statement.sequence;
    EXPECT_EQ(offered->statement.notes_sha256, digest);
    EXPECT_EQ(notes_named(publisher.in_site("beta.json")), digest);
    const auto kit = kit_check(stable, jobs);
    ASSERT_TRUE(kit) << kit.error().line();
    EXPECT_EQ(kit->answer, step.answer);
    // A withdrawn release brings no notes to the dialog.
    EXPECT_EQ(kit->notes_sha256, step.answer == app::FeedAnswer::no_release
                                     ? std::nullopt
                                     : std::optional<std::string>(digest));
  }

  // Changed notes sign the feeds anew; a publish without --notes publishes the release
  // without them, and its statements name none (the notes file may stay: nothing names it).
  const std::string changed = "- Faster start, and more\n";
  write_file(notes_file, changed);
  ASSERT_EQ(publisher.publish(release, {L"--notes", notes_file}).exit_code, 0u);
  EXPECT_EQ(notes_named(stable), test::cng_sha256_hex(changed));
  EXPECT_EQ(file_text(publisher.in_site("stable-notes.txt")), changed);
  EXPECT_GT(offered_by(stable).value_or(Offered{}).statement.sequence, sequence);
  ASSERT_EQ(publisher.publish(release).exit_code, 0u);
  EXPECT_EQ(notes_named(stable), std::nullopt);
  EXPECT_EQ(notes_named(publisher.in_site("beta.json")), std::nullopt);
  const auto plain = kit_check(stable, jobs);
  ASSERT_TRUE(plain) << plain.error().line();
  EXPECT_EQ(plain->notes_sha256, std::nullopt);
}

// Notes are checked before anything is written; the notes of a feed that publish leaves
// alone stay as they are.
TEST(Publish, NotesAreCheckedFirstAndOnlyTheFeedsWrittenGetNew) {
  Publisher publisher;
  const Release beta = publisher.make("2.1.0", "beta");
  const std::wstring notes_file = publisher.folder() / L"notes.md";
  write_file(notes_file, "- The beta\n");
  ASSERT_EQ(publisher.publish(beta, {L"--notes", notes_file}).exit_code, 0u);
  const auto before = site_files(publisher);

  const Release stable = publisher.make("2.0.1", "stable");
  const std::wstring long_file = publisher.folder() / L"long.md";
  write_file(long_file, std::string(kNotesSizeCap + 1, 'a'));
  const std::wstring latin1_file = publisher.folder() / L"latin1.md";
  write_file(latin1_file, "Caf\xe9\n");
  const struct {
    const char* name;
    std::wstring file;
    std::string line;
  } rows[] = {
      {"too long", long_file,
       "The release notes in " + utf8(long_file) + " are longer than 16384 bytes."},
      {"not UTF-8", latin1_file, "The release notes in " + utf8(latin1_file) + " are not UTF-8."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto refused = publisher.publish(stable, {L"--notes", row.file});
    EXPECT_EQ(refused.exit_code, 1u);
    EXPECT_EQ(refused.standard_error, "korvex-release publish: " + row.line + "\n");
    EXPECT_EQ(site_files(publisher), before);
  }

  write_file(notes_file, "- The stable release\n");
  const auto published = publisher.publish(stable, {L"--notes", notes_file});
  ASSERT_EQ(published.exit_code, 0u) << published.standard_error;
  EXPECT_EQ(file_text(publisher.in_site("stable-notes.txt")), "- The stable release\n");
  EXPECT_EQ(notes_named(publisher.in_site("stable.json")),
            test::cng_sha256_hex("- The stable release\n"));
  // beta.json offers the newer beta, with its own notes.
  EXPECT_EQ(file_text(publisher.in_site("beta-notes.txt")), "- The beta\n");
  EXPECT_EQ(notes_named(publisher.in_site("beta.json")), test::cng_sha256_hex("- The beta\n"));
}

TEST(RolloutCommand, WithdrawOffersNoReleaseUntilAShareIsSetAgain) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  Publisher publisher;
  TempFolder jobs;
  ASSERT_EQ(publisher.publish(publisher.make("2.0.0", "stable")).exit_code, 0u);
  const std::wstring stable = publisher.in_site("stable.json");
  const auto rollout = [&](std::vector<std::wstring> decision) {
    std::vector<std::wstring> arguments = {
        L"rollout", L"--site",    publisher.site(),       L"--channel",
        L"stable",  L"--private", publisher.private_key()};
    arguments.insert(arguments.end(), decision.begin(), decision.end());
    return run_release_tool(arguments);
  };
  const auto withdrawn = rollout({L"--withdraw"});
  ASSERT_EQ(withdrawn.exit_code, 0u) << withdrawn.standard_error;
  EXPECT_TRUE(withdrawn.standard_output.starts_with(
      "wrote stable.json: release 2.0.0 (stable) withdrawn: the channel offers no release (was "
      "100 %)\n"))
      << withdrawn.standard_output;
  const auto offered = offered_by(stable);
  ASSERT_TRUE(offered.has_value());
  EXPECT_TRUE(offered->statement.withdrawn);
  const auto none = kit_check(stable, jobs);
  ASSERT_TRUE(none) << none.error().line();
  EXPECT_EQ(none->answer, app::FeedAnswer::no_release);
  EXPECT_FALSE(none->release);

  // A refresh keeps the withdrawal; a share offers the release again.
  ASSERT_EQ(run_release_tool({L"refresh-feeds", L"--site", publisher.site(), L"--private",
                              publisher.private_key()})
                .exit_code,
            0u);
  EXPECT_TRUE(offered_by(stable).value_or(Offered{}).statement.withdrawn);
  const auto again = rollout({L"--percent", L"100"});
  ASSERT_EQ(again.exit_code, 0u) << again.standard_error;
  EXPECT_TRUE(again.standard_output.starts_with(
      "wrote stable.json: release 2.0.0 (stable) offered to 100 % of installations (was "
      "withdrawn)\n"))
      << again.standard_output;
  const auto available = kit_check(stable, jobs);
  ASSERT_TRUE(available) << available.error().line();
  EXPECT_EQ(available->answer, app::FeedAnswer::update_available);

  for (const auto& both : {std::vector<std::wstring>{L"--withdraw", L"--percent", L"5"},
                           std::vector<std::wstring>{}}) {
    const auto run = rollout(both);
    EXPECT_EQ(run.exit_code, 2u);
    EXPECT_EQ(run.standard_error,
              "korvex-release rollout: give either --percent or --withdraw (see korvex-release "
              "rollout --help)\n");
  }
}

TEST(RefreshFeeds, Refusals) {
  Publisher publisher;
  const auto other_key = test::generate_signing_key();
  ASSERT_TRUE(other_key.has_value());
  const std::wstring other_private = publisher.folder() / L"other.private.jwk";
  write_file(other_private, other_key->private_jwk());
  test::make_folder(publisher.site());
  const auto empty = run_release_tool(
      {L"refresh-feeds", L"--site", publisher.site(), L"--private", publisher.private_key()});
  EXPECT_EQ(empty.exit_code, 1u);
  EXPECT_EQ(empty.standard_error, "korvex-release refresh-feeds: " + utf8(publisher.site()) +
                                      " holds no feed; publish a release first\n");

  ASSERT_EQ(publisher.publish(publisher.make("2.0.0", "beta")).exit_code, 0u);
  const std::string before = file_text(publisher.in_site("beta.json"));
  struct Row {
    const char* name;
    std::vector<std::wstring> arguments;
    DWORD exit_code;
    std::string line;
  };
  const Row rows[] = {
      {"another key",
       {L"--site", publisher.site(), L"--private", other_private},
       1,
       utf8(publisher.in_site("beta.json")) +
           " holds a release that does not verify with the key (verification_failed: Release "
           "signature is not valid for this publisher.); publish it anew"},
      {"a lifetime without its unit",
       {L"--site", publisher.site(), L"--private", publisher.private_key(), L"--expires-in", L"7"},
       2,
       "--expires-in must be a whole number and s, m, h or d, such as 7d (see korvex-release "
       "refresh-feeds --help)"},
      {"no key",
       {L"--site", publisher.site()},
       2,
       "missing --private (see korvex-release refresh-feeds --help)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::wstring> arguments = {L"refresh-feeds"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    const auto run = run_release_tool(arguments);
    EXPECT_EQ(run.exit_code, row.exit_code);
    EXPECT_EQ(run.standard_error, "korvex-release refresh-feeds: " + row.line + "\n");
    EXPECT_EQ(file_text(publisher.in_site("beta.json")), before);
  }
}

}  // namespace
}  // namespace korvex
