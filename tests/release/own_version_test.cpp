// manifest, sign and publish hold a release's version to the version resource of its
// executable, real executables with their resources written into them: a version that is
// not the executable's own is refused, naming both; an executable without a resource is
// taken with a warning that names the CMake function that gives it one. And manifest
// refuses the versions that check --version refuses.
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.hpp"
#include "platform/version_resource.hpp"
#include "records/records.hpp"
#include "release/release_documents.hpp"
#include "support/executable_copies.hpp"
#include "support/release_signing.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using test::list_folder;
using test::ProcessResult;
using test::run_release_tool;
using test::TempFolder;
using test::test_app;
using test::utf8;
using test::write_file;

constexpr const char* kBase = "https://downloads.example.com/korvex/";

std::wstring wide(std::string_view text) { return platform::widen(text); }

// The files of one release whose manifest says `version`, the executable's version
// resource what the row gives: the manifest and envelope as the tool would write them,
// made here so that sign and publish meet a version that manifest would refuse.
struct Inputs {
  TempFolder folder;
  std::wstring exe = folder / L"Korvex.exe";
  std::wstring manifest = folder / L"manifest.json";
  std::wstring envelope = folder / L"envelope.json";
  std::wstring private_key = folder / L"publisher.private.jwk";
  std::wstring public_key = folder / L"publisher.jwk";
  std::wstring out = folder / L"out\\written.json";
  std::wstring site = folder / L"site";

  Inputs(const std::optional<platform::VersionResource>& resource, std::string_view version) {
    test::copy_with_version_resource(test_app(2), exe, resource);
    test::copy_development_private_key(private_key);
    const auto key = test::development_signing_key();
    EXPECT_TRUE(key.has_value());
    write_file(public_key, key ? key->public_jwk() : "");
    const Manifest m{.schema = 1,
                     .channel = "stable",
                     .platform = "windows-x64",
                     .version = std::string(version),
                     .url = std::string(kBase) + "releases/Korvex.exe",
                     .size = std::filesystem::file_size(std::filesystem::path(exe)),
                     .sha256 = test::file_sha256(exe),
                     .published_at = "2024-05-01T12:00:00Z"};
    const std::string payload = release::manifest_text(m);
    write_file(manifest, payload);
    if (key) write_file(envelope, release::envelope_text(test::signed_envelope(payload, *key)));
    std::filesystem::create_directory(std::filesystem::path(folder.path()) / L"out");
  }

  [[nodiscard]] std::vector<std::wstring> arguments(std::string_view command,
                                                    std::string_view version) const {
    if (command == "manifest") {
      return {L"manifest",
              L"--exe",
              exe,
              L"--version",
              wide(version),
              L"--channel",
              L"stable",
              L"--url",
              wide(std::string(kBase) + "releases/Korvex.exe"),
              L"--out",
              out};
    }
    if (command == "sign") {
      return {L"sign",  L"--private", private_key, L"--manifest", manifest,
              L"--out", out,          L"--exe",    exe,           L"--no-self-test"};
    }
    return {L"publish",    L"--public",   public_key, L"--private", private_key,
            L"--envelope", envelope,      L"--exe",   exe,          L"--site",
            site,          L"--base-url", wide(kBase)};
  }

  // Whether the command wrote anything: the output file, or the site.
  [[nodiscard]] bool wrote_anything() const {
    return !list_folder(folder / L"out").empty() || test::file_exists(site);
  }
};

platform::VersionResource resource(platform::FileVersion file, platform::FileVersion product) {
  return {file, product};
}

TEST(OwnVersion, ManifestSignAndPublishRefuseAVersionThatIsNotTheExecutablesOwn) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  struct Row {
    const char* name;
    std::optional<platform::VersionResource> resource;
    const char* version;
    bool refused;
  };
  const Row rows[] = {
      {"another version", resource({2, 4, 0, 0}, {2, 4, 0, 0}), "9.9.9", true},
      {"an older version", resource({2, 4, 0, 0}, {2, 4, 0, 0}), "2.3.9", true},
      {"a product version that disagrees", resource({2, 4, 0, 0}, {2, 3, 0, 0}), "2.4.0", true},
      {"a file version that only begins like it", resource({2, 4, 10, 0}, {2, 4, 1, 0}), "2.4.1",
       true},
      {"its own version", resource({2, 4, 0, 0}, {2, 4, 0, 0}), "2.4.0", false},
      {"its own version and a build number", resource({2, 4, 0, 7}, {2, 4, 0, 0}), "2.4.0", false},
      {"no version resource", std::nullopt, "9.9.9", false},
  };
  for (const Row& row : rows) {
    for (const char* command : {"manifest", "sign", "publish"}) {
      SCOPED_TRACE(std::string(row.name) + ", " + command);
      const Inputs inputs(row.resource, row.version);
      const ProcessResult run = run_release_tool(inputs.arguments(command, row.version));
      if (row.refused) {
        EXPECT_EQ(run.exit_code, 1u);
        EXPECT_EQ(run.standard_error,
                  "korvex-release " + std::string(command) + ": release " + row.version +
                      " is not the version of " + utf8(inputs.exe) +
                      ", whose version resource says file version " +
                      platform::version_text(row.resource->file) + ", product version " +
                      platform::version_text(row.resource->product) +
                      ": installed, it would run as another version than its release and be "
                      "installed again at every start\n");
        EXPECT_FALSE(inputs.wrote_anything());
        continue;
      }
      EXPECT_EQ(run.exit_code, 0u) << run.standard_error;
      EXPECT_EQ(run.standard_error, "");
      EXPECT_TRUE(inputs.wrote_anything());
      const std::string warning = "warning: " + utf8(inputs.exe) +
                                  " has no version resource, so nothing shows that it runs as "
                                  "release " +
                                  row.version +
                                  "; the CMake function korvex_add_version_resource "
                                  "(cmake/korvex_add_version_resource.cmake, in the Korvex "
                                  "package) gives it one\n";
      EXPECT_EQ(run.standard_output.find(warning) != std::string::npos, !row.resource)
          << run.standard_output;
    }
  }
}

// A version that an installation could never move on from (nothing is newer than
// 4294967295.0.0), or that no version resource can say, is refused by manifest as check
// --version refuses it, before anything is written.
TEST(OwnVersion, ManifestRefusesTheVersionsThatCheckRefuses) {
  const char* const refused[] = {"+3.0.0",         "3.+0.0",     "+01.2.3",
                                 "4294967295.0.0", "100000.0.0", "1.2.100000"};
  const std::string line =
      "--version must be three numbers such as 2.4.0, none above 99999 and without a '+' sign";
  for (const char* version : refused) {
    SCOPED_TRACE(version);
    const Inputs inputs(std::nullopt, "2.4.0");
    const ProcessResult made = run_release_tool(inputs.arguments("manifest", version));
    EXPECT_EQ(made.exit_code, 2u);
    EXPECT_EQ(made.standard_error,
              "korvex-release manifest: " + line + " (see korvex-release manifest --help)\n");
    EXPECT_FALSE(inputs.wrote_anything());
    const ProcessResult checked =
        run_release_tool({L"check", L"--exe", inputs.exe, L"--version", wide(version)});
    EXPECT_EQ(checked.exit_code, 2u);
    EXPECT_EQ(checked.standard_error,
              "korvex-release check: " + line + " (see korvex-release check --help)\n");
  }
  const Inputs inputs(std::nullopt, "2.4.0");
  const ProcessResult largest = run_release_tool(inputs.arguments("manifest", "99999.99999.99999"));
  EXPECT_EQ(largest.exit_code, 0u) << largest.standard_error;
}

}  // namespace
}  // namespace korvex
