// korvex-release manifest run end to end: what it measures and writes, and what it refuses
// as the updater would.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "platform/unique_handle.hpp"
#include "records/json_decoder.hpp"
#include "release/release_documents.hpp"
#include "support/executable_copies.hpp"
#include "support/installation.hpp"
#include "support/printing.hpp"
#include "support/release_signing.hpp"
#include "support/release_tool_runs.hpp"
#include "support/test_app.hpp"
#include "verify/base64url.hpp"
#include "verify/open_release.hpp"
#include "verify/publisher_key.hpp"
#include "verify/release_signature.hpp"

namespace korvex {
namespace {

using test::expect_done;
using test::expect_refused;
using test::expected_manifest;
using test::kPublishedAt;
using test::list_folder;
using test::manifest_arguments;
using test::no_version_resource_line;
using test::read_file;
using test::run_release_tool;
using test::TempFolder;
using test::test_app;
using test::utf8;
using test::write_file;

// Holds the written file to the exact text that expected_manifest builds for the same executable,
// version and channel. The bytes are then decoded as a Manifest, and the size and SHA-256 in the
// expected console line come from that record, so the line on the console must agree with the
// file.
TEST(ReleaseTool, ManifestMeasuresTheExecutable) {
  struct Row {
    const char* name;
    int app;
    const wchar_t* version;
    const wchar_t* channel;
  };
  const Row rows[] = {
      {"stable release of the new app", 2, L"2.0.0", L"stable"},
      {"beta release of the old app", 1, L"1.0.0", L"beta"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    const std::wstring out = folder / L"manifest.json";
    // A file already stands at the output path, so the comparison below also shows that a
    // successful run replaces older content whole and does not append to it or stop at it.
    write_file(out, "an older manifest");
    const auto run =
        run_release_tool(manifest_arguments(test_app(row.app), out, row.version, row.channel));
    const std::string expected =
        expected_manifest(test_app(row.app), utf8(row.version), utf8(row.channel), kPublishedAt);
    const auto written = read_file(out);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, expected);
    const auto manifest = decode_record<Manifest>(*written);
    ASSERT_TRUE(manifest.has_value()) << manifest.error().text();
    expect_done(run, "wrote " + utf8(out) + ": release " + utf8(row.version) + " (" +
                         utf8(row.channel) + "), " + std::to_string(manifest->size) +
                         " bytes, SHA-256 " + manifest->sha256 + "\n" +
                         no_version_resource_line(test_app(row.app), utf8(row.version)));
    // One entry means that the manifest took the older file's place and that no temporary file was
    // left beside it.
    EXPECT_EQ(list_folder(folder.path()).size(), 1u);
  }
}

TEST(ReleaseTool, ManifestPublicationTimeDefaultsToNowInUtc) {
  // Gives the UTC date as the manifest spells it, such as 2024-05-01: ten characters and a
  // terminator, which fit the 16 bytes. The WORD fields are widened to unsigned to match %u.
  const auto today = [] {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned{now.wYear}, unsigned{now.wMonth},
                  unsigned{now.wDay});
    return std::string(text);
  };
  TempFolder folder;
  const std::wstring out = folder / L"manifest.json";
  std::vector<std::wstring> arguments = manifest_arguments(test_app(2), out);
  // Counts from the end of the list, so it depends on manifest_arguments putting --published-at
  // and its value just before the last option and its value. If that order changes, another option
  // is dropped here.
  arguments.erase(arguments.end() - 4, arguments.end() - 2);  // --published-at and its value
  // The date is taken on both sides of the run, because a run that crosses midnight UTC may carry
  // either day.
  const std::string before = today();
  const auto run = run_release_tool(arguments);
  const std::string after = today();
  ASSERT_EQ(run.exit_code, 0u) << run.standard_error;
  const auto manifest = decode_record<Manifest>(read_file(out).value_or(""));
  ASSERT_TRUE(manifest.has_value()) << manifest.error().text();
  const std::string& published = manifest->published_at;
  // Checks the form only, down to whole seconds and the closing Z; an hour of 29 would match too.
  // The day itself is held to the clock by the check after it.
  const std::regex utc_time(R"(\d{4}-\d\d-\d\dT[0-2]\d:[0-5]\d:[0-5]\dZ)");
  EXPECT_TRUE(std::regex_match(published, utc_time)) << published;
  EXPECT_TRUE(published.starts_with(before) || published.starts_with(after)) << published;
}

TEST(ReleaseTool, ManifestRefusesWhatTheUpdaterRefusesAndWritesNothing) {
  TempFolder inputs;
  const std::wstring not_executable = inputs / L"readme.txt";
  // A Windows executable begins with the letters MZ. Here they are swapped, so the file has
  // content and still fails on its first two bytes.
  write_file(not_executable, "ZM is not the start of an executable");
  const std::wstring empty = inputs / L"empty.exe";
  write_file(empty, "");
  // The path is not created, but its folder exists, so the system error is that of a missing file
  // and not of a missing path.
  const std::wstring missing = inputs / L"missing.exe";
  const std::wstring app = test_app(2);
  struct Row {
    const char* name;
    std::wstring exe;
    std::vector<std::pair<std::wstring, std::wstring>> changes;  // option, value
    std::string line;
  };
  // Each row spoils one thing in arguments that are otherwise good, so its line can come from that
  // one change. The oversized manifest is made through its URL: 8200 letters alone exceed the 8192
  // bytes allowed.
  const Row rows[] = {
      {"two-part version",
       app,
       {{L"--version", L"2.0"}},
       "invalid_manifest: Release version is invalid."},
      {"leading zero",
       app,
       {{L"--version", L"02.0.0"}},
       "invalid_manifest: Release version is invalid."},
      {"pre-release suffix",
       app,
       {{L"--version", L"2.0.0-beta"}},
       "invalid_manifest: Release version is invalid."},
      {"unknown channel",
       app,
       {{L"--channel", L"nightly"}},
       "invalid_manifest: Release channel or platform does not match this updater."},
      {"plain http",
       app,
       {{L"--url", L"http://updates.korvex.example/k.exe"}},
       "invalid_manifest: Release URL must use HTTPS."},
      {"user name in the URL",
       app,
       {{L"--url", L"https://me@updates.korvex.example/k.exe"}},
       "invalid_manifest: Release URL or publication time is invalid."},
      {"offset instead of Z",
       app,
       {{L"--published-at", L"2024-05-01T12:00:00+00:00"}},
       "invalid_manifest: Release URL or publication time is invalid."},
      {"manifest beyond 8192 bytes",
       app,
       {{L"--url", L"https://updates.korvex.example/" + std::wstring(8200, L'k')}},
       "invalid_manifest: Unexpected release signature or manifest size."},
      {"not an executable",
       not_executable,
       {},
       "artifact_mismatch: Downloaded file is not a Windows executable."},
      {"empty file", empty, {}, "invalid_manifest: Release size or SHA-256 is invalid."},
      {"missing file",
       missing,
       {},
       "korvex-release manifest: cannot read " + utf8(missing) + ": " +
           platform::system_error_text(ERROR_FILE_NOT_FOUND)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    const std::wstring out = folder / L"manifest.json";
    write_file(out, "an older manifest");
    std::vector<std::wstring> arguments = manifest_arguments(row.exe, out);
    // Overwrites the element after the option's name. The option must be among those that
    // manifest_arguments gives, since a name that is not found would lead past the end of the
    // list.
    for (const auto& [option, value] : row.changes) {
      *(std::ranges::find(arguments, option) + 1) = value;
    }
    expect_refused(run_release_tool(arguments), row.line);
    // The older manifest must survive byte for byte, and the folder must still hold that one file,
    // so a refused run leaves neither a partial nor a temporary output.
    EXPECT_EQ(read_file(out), "an older manifest");
    EXPECT_EQ(list_folder(folder.path()).size(), 1u);
  }
}

}  // namespace
}  // namespace korvex
