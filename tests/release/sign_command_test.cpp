// korvex-release sign run end to end: the envelope of the manifest's exact bytes, what it
// refuses as the updater would, and the release's self-test before it signs.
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

using test::development_private_key;
using test::expect_done;
using test::expect_refused;
using test::list_folder;
using test::manifest_arguments;
using test::no_version_resource_line;
using test::payload_text;
using test::read_envelope;
using test::read_file;
using test::release_tool_with_self_test;
using test::run_release_tool;
using test::TempFolder;
using test::temporary_files;
using test::test_app;
using test::utf8;
using test::write_file;

TEST(ReleaseTool, SignWritesTheEnvelopeOfTheManifestsExactBytes) {
  TempFolder folder;
  const std::wstring manifest = folder / L"manifest.json";
  const std::wstring envelope_path = folder / L"envelope.json";
  ASSERT_EQ(run_release_tool(manifest_arguments(test_app(2), manifest)).exit_code, 0u);
  const auto run =
      run_release_tool({L"sign", L"--private", development_private_key(folder), L"--manifest",
                        manifest, L"--out", envelope_path, L"--no-self-test"});
  expect_done(run, "wrote " + utf8(envelope_path) + ": release 2.0.0 (stable) signed");

  const Envelope envelope = read_envelope(envelope_path);
  EXPECT_EQ(read_file(envelope_path), release::envelope_text(envelope));
  EXPECT_EQ(envelope.status, "available");
  EXPECT_EQ(payload_text(envelope), read_file(manifest));
  const auto signature = decode_base64url(envelope.signature);
  const auto key = test::development_signing_key();
  ASSERT_TRUE(signature && key);
  EXPECT_TRUE(verify_release_signature(test::bytes_of(payload_text(envelope)), *signature,
                                       key->public_key())
                  .has_value());
  EXPECT_TRUE(temporary_files(folder.path()).empty());
}

TEST(ReleaseTool, SignRefusesWhatTheUpdaterRefusesAndWritesNothing) {
  TempFolder inputs;
  const std::string executable = "MZ release";
  const auto manifest_file = [&](std::string name, const std::string& text) {
    const std::wstring path = inputs / platform::widen(name);
    write_file(path, text);
    return path;
  };
  const std::string with_extra =
      test::release_manifest_text(executable).set_string("notes", "fast").text();
  const auto extra_error = decode_record<Manifest>(with_extra);
  ASSERT_FALSE(extra_error.has_value());
  const std::wstring good =
      manifest_file("good.json", test::release_manifest_text(executable).text());
  const std::wstring public_only = inputs / L"public.jwk";
  write_file(public_only, test::development_signing_key()->public_jwk());
  const std::wstring short_d = inputs / L"short.jwk";
  std::string short_d_text = test::development_signing_key()->public_jwk();
  short_d_text.insert(short_d_text.size() - 1, R"(,"d":"AAAA")");
  write_file(short_d, short_d_text);
  const std::wstring missing = inputs / L"missing.json";

  struct Row {
    const char* name;
    std::wstring key;  // empty for the development key
    std::wstring manifest;
    std::string line;
  };
  const Row rows[] = {
      {"schema 2",
       {},
       manifest_file("schema.json",
                     test::release_manifest_text(executable).set("schema", "2").text()),
       "invalid_manifest: Release channel or platform does not match this updater."},
      {"invalid version",
       {},
       manifest_file("version.json",
                     test::release_manifest_text(executable).set_string("version", "1.2").text()),
       "invalid_manifest: Release version is invalid."},
      {"not JSON",
       {},
       manifest_file("text.json", "Korvex 2.0.0"),
       "invalid_manifest: expected value at line 1 column 1"},
      {"a member beyond the eight",
       {},
       manifest_file("extra.json", with_extra),
       "invalid_manifest: " + extra_error.error().text()},
      {"8193 bytes",
       {},
       manifest_file("long.json", std::string(8193, ' ')),
       "invalid_manifest: Unexpected release signature or manifest size."},
      {"public key only", public_only, good,
       "korvex-release sign: " + utf8(public_only) +
           " is not a private key: The key has no private member \"d\" (a string)."},
      {"private scalar too short", short_d, good,
       "korvex-release sign: " + utf8(short_d) +
           " is not a private key: Incorrect private key length."},
      {"missing manifest",
       {},
       missing,
       "korvex-release sign: cannot read " + utf8(missing) + ": " +
           platform::system_error_text(ERROR_FILE_NOT_FOUND)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    const std::wstring out = folder / L"envelope.json";
    write_file(out, "an older envelope");
    const std::wstring key = row.key.empty() ? development_private_key(folder) : row.key;
    expect_refused(run_release_tool({L"sign", L"--private", key, L"--manifest", row.manifest,
                                     L"--out", out, L"--no-self-test"}),
                   row.line);
    EXPECT_EQ(read_file(out), "an older envelope");
    EXPECT_TRUE(temporary_files(folder.path()).empty());
  }
}

// sign runs the release's self-test as the updater will, after the checks of the envelope
// and before anything is written, unless told not to.
TEST(ReleaseTool, SignRunsTheSelfTestOfTheReleaseFirstUnlessToldNotTo) {
  struct Row {
    const char* name;
    const wchar_t* self_test;
    std::vector<std::wstring> extra;
    std::string line;  // on standard output when done, on standard error otherwise
    bool done;
  };
  const std::wstring app = test_app(2);
  const Row rows[] = {
      {"passed",
       L"pass",
       {L"--exe", app},
       "; " + utf8(app) + " passed its self-test\n" + no_version_resource_line(app, "2.0.0"),
       true},
      {"failed",
       L"exit1",
       {L"--exe", app},
       "health_failed_rolled_back: The new version failed its health check; the previous "
       "version was restored: The new executable did not pass its offline release health check.",
       false},
      {"hanging, not run", L"hang", {L"--no-self-test"}, "", true},
      {"failing, not run",
       L"exit1",
       {L"--exe", app, L"--no-self-test"},
       "\n" + no_version_resource_line(app, "2.0.0"),
       true},
      {"another executable, not run",
       L"pass",
       {L"--exe", test_app(1), L"--no-self-test"},
       "artifact_mismatch: Downloaded executable SHA-256 does not match the signed release.",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    TempFolder temporary;
    const std::wstring manifest = folder / L"manifest.json";
    const std::wstring out = folder / L"envelope.json";
    ASSERT_EQ(run_release_tool(manifest_arguments(app, manifest)).exit_code, 0u);
    write_file(out, "an older envelope");
    std::vector<std::wstring> arguments = {
        L"sign",  L"--private", development_private_key(folder), L"--manifest", manifest,
        L"--out", out};
    arguments.insert(arguments.end(), row.extra.begin(), row.extra.end());

    const auto run = release_tool_with_self_test(arguments, temporary, row.self_test);
    if (row.done) {
      expect_done(run, "wrote " + utf8(out) + ": release 2.0.0 (stable) signed" + row.line);
      EXPECT_EQ(read_file(out), release::envelope_text(read_envelope(out)));
    } else {
      expect_refused(run, row.line);
      EXPECT_EQ(read_file(out), "an older envelope");
    }
    EXPECT_TRUE(temporary_files(folder.path()).empty());
    EXPECT_TRUE(list_folder(temporary.path()).empty()) << "left in the temporary folder";
  }
}

}  // namespace
}  // namespace korvex
