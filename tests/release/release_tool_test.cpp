// korvex-release.exe run end to end: help and usage errors of every command, a round trip
// with a new key, and a release made with the tool installed by the updater.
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
using test::read_envelope;
using test::read_file;
using test::run_release_tool;
using test::tampered;
using test::TempFolder;
using test::test_app;
using test::utf8;
using test::write_file;

TEST(ReleaseTool, HelpForTheToolAndEachCommand) {
  struct Row {
    std::vector<std::wstring> arguments;
    const char* first_line;
  };
  const Row rows[] = {
      {{L"--help"}, "Usage: korvex-release <command> [options]"},
      {{L"help"}, "Usage: korvex-release <command> [options]"},
      {{L"keygen", L"--help"}, "Usage: korvex-release keygen --private KEY --public PUBLIC.jwk"},
      {{L"manifest", L"--help"},
       "Usage: korvex-release manifest --exe FILE --version V --channel C --url URL"},
      {{L"manifest", L"--exe", L"missing.exe", L"--help"},
       "Usage: korvex-release manifest --exe FILE --version V --channel C --url URL"},
      {{L"sign", L"--help"},
       "Usage: korvex-release sign --private KEY --manifest manifest.json --out envelope.json"},
      {{L"verify", L"--help"},
       "Usage: korvex-release verify (--public PUBLIC.jwk | --updater Korvex-Updater.exe)"},
      {{L"check", L"--help"}, "Usage: korvex-release check --exe FILE [--version V]"},
      {{L"key", L"--help"}, "Usage: korvex-release key (--of FILE | --public PUBLIC.jwk)"},
      {{L"publish", L"--help"},
       "Usage: korvex-release publish --public PUBLIC.jwk --private KEY --envelope envelope.json"},
      {{L"rollout", L"--help"},
       "Usage: korvex-release rollout --site DIR --channel C --percent P --private KEY"},
      {{L"refresh-feeds", L"--help"},
       "Usage: korvex-release refresh-feeds --site DIR --private KEY [--expires-in 7d]"},
      {{L"rotation", L"--help"},
       "Usage: korvex-release rotation --from OLD.jwk --to NEW.private.jwk --out rotation.json"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(utf8(row.arguments.back()));
    const auto run = run_release_tool(row.arguments);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(run.standard_output.substr(0, run.standard_output.find('\n')), row.first_line);
  }
}

TEST(ReleaseTool, UsageErrorsAreOneLineAndExitWith2) {
  struct Row {
    const char* name;
    std::vector<std::wstring> arguments;
    const char* line;
  };
  const Row rows[] = {
      {"no command", {}, "korvex-release: missing command (see korvex-release --help)"},
      {"unknown command",
       {L"upload"},
       "korvex-release: unknown command `upload` (see korvex-release --help)"},
      {"unknown option",
       {L"keygen", L"--colour", L"red"},
       "korvex-release keygen: unknown option --colour (see korvex-release keygen --help)"},
      {"stray argument",
       {L"keygen", L"key.jwk"},
       "korvex-release keygen: unexpected argument `key.jwk` (see korvex-release keygen --help)"},
      {"option without a value",
       {L"sign", L"--private", L"key.jwk", L"--manifest"},
       "korvex-release sign: --manifest needs a value (see korvex-release sign --help)"},
      {"option followed by an option",
       {L"verify", L"--public", L"--envelope", L"e.json"},
       "korvex-release verify: --public needs a value (see korvex-release verify --help)"},
      {"option given twice",
       {L"keygen", L"--private", L"a.jwk", L"--private", L"b.jwk", L"--public", L"p.jwk"},
       "korvex-release keygen: --private is given twice (see korvex-release keygen --help)"},
      {"missing option",
       {L"manifest", L"--exe", L"Korvex.exe", L"--version", L"2.0.0", L"--channel", L"stable",
        L"--url", L"https://example.com/k.exe"},
       "korvex-release manifest: missing --out (see korvex-release manifest --help)"},
      {"one file for both keys",
       {L"keygen", L"--private", L"key.jwk", L"--public", L"KEY.jwk"},
       "korvex-release keygen: --private and --public must name two files (see korvex-release "
       "keygen --help)"},
      {"sign without the executable to self-test",
       {L"sign", L"--private", L"key.jwk", L"--manifest", L"manifest.json", L"--out", L"e.json"},
       "korvex-release sign: missing --exe (or --no-self-test to sign without running the "
       "release's self-test) (see korvex-release sign --help)"},
      {"a flag given a value",
       {L"sign", L"--no-self-test", L"yes"},
       "korvex-release sign: unexpected argument `yes` (see korvex-release sign --help)"},
      {"check with a version of two numbers",
       {L"check", L"--exe", L"Korvex.exe", L"--version", L"2.0"},
       "korvex-release check: --version must be three numbers such as 2.4.0, none above 99999 "
       "and without a '+' sign (see korvex-release check --help)"},
      {"check with a version of four numbers",
       {L"check", L"--exe", L"Korvex.exe", L"--version", L"2.0.0.0"},
       "korvex-release check: --version must be three numbers such as 2.4.0, none above 99999 "
       "and without a '+' sign (see korvex-release check --help)"},
      {"check with a version with a plus sign",
       {L"check", L"--exe", L"Korvex.exe", L"--version", L"+2.4.0"},
       "korvex-release check: --version must be three numbers such as 2.4.0, none above 99999 "
       "and without a '+' sign (see korvex-release check --help)"},
      {"check with a version with a leading zero",
       {L"check", L"--exe", L"Korvex.exe", L"--version", L"02.4.0"},
       "korvex-release check: --version must be three numbers such as 2.4.0, none above 99999 "
       "and without a '+' sign (see korvex-release check --help)"},
      {"check with a version number of six digits",
       {L"check", L"--exe", L"Korvex.exe", L"--version", L"100000.0.0"},
       "korvex-release check: --version must be three numbers such as 2.4.0, none above 99999 "
       "and without a '+' sign (see korvex-release check --help)"},
      {"key of nothing",
       {L"key"},
       "korvex-release key: give exactly one of --of and --public (see korvex-release key "
       "--help)"},
      {"key of two files",
       {L"key", L"--of", L"Korvex-Updater.exe", L"--public", L"publisher.jwk"},
       "korvex-release key: give exactly one of --of and --public (see korvex-release key "
       "--help)"},
      {"verify without a key",
       {L"verify", L"--envelope", L"e.json"},
       "korvex-release verify: give exactly one of --public and --updater (see korvex-release "
       "verify --help)"},
      {"verify with two keys",
       {L"verify", L"--public", L"p.jwk", L"--updater", L"Korvex-Updater.exe", L"--envelope",
        L"e.json"},
       "korvex-release verify: give exactly one of --public and --updater (see korvex-release "
       "verify --help)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    expect_refused(run_release_tool(row.arguments, {.working_folder = folder.path()}), row.line, 2);
    EXPECT_TRUE(list_folder(folder.path()).empty()) << "a usage error must write nothing";
  }
}

// keygen, manifest, sign and verify with a new key: verify accepts the release only with
// that key and only for its executable, and refuses a changed envelope.
TEST(ReleaseTool, RoundTripWithANewKey) {
  TempFolder folder;
  const std::wstring private_path = folder / L"publisher.private.jwk";
  const std::wstring public_path = folder / L"publisher.jwk";
  const std::wstring manifest = folder / L"manifest.json";
  const std::wstring envelope = folder / L"envelope.json";
  ASSERT_EQ(
      run_release_tool({L"keygen", L"--private", private_path, L"--public", public_path}).exit_code,
      0u);
  ASSERT_EQ(run_release_tool(manifest_arguments(test_app(2), manifest)).exit_code, 0u);
  ASSERT_EQ(run_release_tool({L"sign", L"--private", private_path, L"--manifest", manifest,
                              L"--out", envelope, L"--no-self-test"})
                .exit_code,
            0u);
  const std::wstring development_public = folder / L"development.jwk";
  write_file(development_public, test::development_signing_key()->public_jwk());
  const std::wstring changed = folder / L"changed.json";
  write_file(changed, release::envelope_text(tampered(read_envelope(envelope))));
  const std::wstring broken_key = folder / L"broken.jwk";
  write_file(broken_key, R"({"kty":"EC","crv":"P-384","x":"","y":""})");
  const std::wstring not_envelope = folder / L"not-envelope.json";
  write_file(not_envelope, R"({"status": "available"})");
  const auto not_envelope_error = decode_record<Envelope>(R"({"status": "available"})");
  ASSERT_FALSE(not_envelope_error.has_value());

  struct Row {
    const char* name;
    std::vector<std::wstring> extra;
    std::wstring key;
    std::wstring envelope;
    DWORD exit_code;
    std::string line;  // on standard output when done, on standard error otherwise
  };
  const Row rows[] = {
      {"the new key", {}, public_path, envelope, 0, "ok: release 2.0.0 (stable) verified"},
      {"the new key and the executable",
       {L"--exe", test_app(2)},
       public_path,
       envelope,
       0,
       "ok: release 2.0.0 (stable) verified; " + utf8(test_app(2)) + " is its executable"},
      {"a beta job takes a stable release",
       {L"--job-channel", L"beta"},
       public_path,
       envelope,
       0,
       "ok: release 2.0.0 (stable) verified"},
      {"another executable",
       {L"--exe", test_app(1)},
       public_path,
       envelope,
       1,
       "artifact_mismatch: Downloaded executable SHA-256 does not match the signed release."},
      {"the development key",
       {},
       development_public,
       envelope,
       1,
       "verification_failed: Release signature is not valid for this publisher."},
      {"a changed manifest",
       {},
       public_path,
       changed,
       1,
       "verification_failed: Release signature is not valid for this publisher."},
      {"a job channel that takes nothing",
       {L"--job-channel", L"nightly"},
       public_path,
       envelope,
       1,
       "invalid_job: Beta updates require explicit opt-in."},
      {"a key on another curve",
       {},
       broken_key,
       envelope,
       1,
       "invalid_key: Unsupported publisher verification key."},
      {"not an envelope",
       {},
       public_path,
       not_envelope,
       1,
       "korvex-release verify: " + utf8(not_envelope) +
           " is not an update envelope: " + not_envelope_error.error().text()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::wstring> arguments = {L"verify", L"--public", row.key, L"--envelope",
                                           row.envelope};
    arguments.insert(arguments.end(), row.extra.begin(), row.extra.end());
    const auto run = run_release_tool(arguments);
    if (row.exit_code == 0) {
      expect_done(run, row.line);
    } else {
      expect_refused(run, row.line, row.exit_code);
    }
  }
}

// A release made with the tool and the development key, its self-test run by sign, put
// into a job as the application would, is installed by the updater (built with the
// development key).
TEST(ReleaseTool, TheUpdaterInstallsAReleaseMadeWithTheTool) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  test::Installation installation;
  TempFolder folder;
  TempFolder temporary;
  test::JobText job = installation.lay_out_release(1, 2);
  const std::wstring manifest = folder / L"manifest.json";
  const std::wstring envelope = folder / L"envelope.json";
  ASSERT_EQ(run_release_tool(manifest_arguments(installation.staged, manifest)).exit_code, 0u);
  ASSERT_EQ(run_release_tool({L"sign", L"--private", development_private_key(folder), L"--manifest",
                              manifest, L"--out", envelope, L"--exe", installation.staged})
                .exit_code,
            0u);
  job.set("envelope", read_file(envelope).value_or(""));
  test::ProcessOptions options;
  test::use_temporary_folder(options, temporary.path());

  const auto run = installation.run_job(job, options);
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(run.exit_code, 0u);
  test::expect_installed(installation, 2, 1);
}

}  // namespace
}  // namespace korvex
