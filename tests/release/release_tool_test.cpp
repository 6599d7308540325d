// korvex-release.exe run end to end: each command's main path and refusals, a round trip
// with a new key, and releases made with the tool checked and installed by the updater.
#include <aclapi.h>
#include <sddl.h>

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
#include "support/test_app.hpp"
#include "verify/base64url.hpp"
#include "verify/open_release.hpp"
#include "verify/publisher_key.hpp"
#include "verify/release_signature.hpp"

namespace korvex {
namespace {

using test::current_user_sid;
using test::file_exists;
using test::list_folder;
using test::ProcessResult;
using test::read_file;
using test::run_release_tool;
using test::TempFolder;
using test::test_app;
using test::utf8;
using test::write_file;

constexpr const char* kUrl = "https://updates.korvex.example/Korvex-2.0.0.exe";
constexpr const char* kPublishedAt = "2024-05-01T12:00:00Z";

// The tool with the updater's temporary folder in `temporary` and the test app's self-test
// behaving as `self_test` says; the self-test's start record goes to `record`, if given.
ProcessResult release_tool_with_self_test(const std::vector<std::wstring>& arguments,
                                          const TempFolder& temporary, const wchar_t* self_test,
                                          std::optional<std::wstring> record = std::nullopt) {
  test::ProcessOptions options;
  test::use_temporary_folder(options, temporary.path());
  options.environment[L"KORVEX_TEST_SELF_TEST"] = self_test;
  if (record) options.environment[L"KORVEX_TEST_START_RECORD"] = *record;
  return run_release_tool(arguments, options);
}

// What a command prints when it succeeds, and that it printed nothing else.
void expect_done(const ProcessResult& run, const std::string& report) {
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(run.standard_output, report + "\n");
}

void expect_refused(const ProcessResult& run, const std::string& line, DWORD exit_code = 1) {
  EXPECT_EQ(run.exit_code, exit_code);
  EXPECT_EQ(run.standard_error, line + "\n");
  EXPECT_EQ(run.standard_output, "");
}

std::vector<std::wstring> manifest_arguments(const std::wstring& exe, const std::wstring& out,
                                             const std::wstring& version = L"2.0.0",
                                             const std::wstring& channel = L"stable") {
  return {L"manifest",
          L"--exe",
          exe,
          L"--version",
          version,
          L"--channel",
          channel,
          L"--url",
          platform::widen(kUrl),
          L"--published-at",
          platform::widen(kPublishedAt),
          L"--out",
          out};
}

std::wstring development_private_key(const TempFolder& folder) {
  const std::wstring path = folder / L"development.private.jwk";
  test::copy_development_private_key(path);
  return path;
}

// The manifest that the tool writes for `exe`, byte for byte.
std::string expected_manifest(const std::wstring& exe, std::string_view version,
                              std::string_view channel, std::string_view published_at) {
  const auto bytes = read_file(exe);
  EXPECT_TRUE(bytes.has_value());
  return "{\n  \"schema\": 1,\n  \"channel\": \"" + std::string(channel) +
         "\",\n  \"platform\": \"windows-x64\",\n  \"version\": \"" + std::string(version) +
         "\",\n  \"url\": \"" + kUrl + "\",\n  \"size\": " + std::to_string(bytes->size()) +
         ",\n  \"sha256\": \"" + test::cng_sha256_hex(*bytes) + "\",\n  \"published_at\": \"" +
         std::string(published_at) + "\"\n}\n";
}

Envelope read_envelope(const std::wstring& path) {
  const auto text = read_file(path);
  EXPECT_TRUE(text.has_value()) << utf8(path);
  const auto envelope = decode_record<Envelope>(text.value_or(""));
  EXPECT_TRUE(envelope.has_value()) << envelope.error().text();
  return envelope.value_or(Envelope{});
}

std::string payload_text(const Envelope& envelope) {
  const auto bytes = decode_base64url(envelope.payload);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The same envelope with one byte of the signed manifest changed and the signature kept.
Envelope tampered(Envelope envelope) {
  std::string payload = payload_text(envelope);
  const std::size_t at = payload.find("\"2.0.0\"");
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) payload[at + 5] = '1';
  envelope.payload = encode_base64url(test::bytes_of(payload));
  return envelope;
}

// Names in a folder that a failed write could have left, such as "out.json.tmp-12-3400".
std::vector<std::wstring> temporary_files(const std::wstring& folder) {
  std::vector<std::wstring> found;
  for (const std::wstring& name : list_folder(folder)) {
    if (name.find(L".tmp-") != std::wstring::npos) found.push_back(name);
  }
  return found;
}

// One entry of a file's access list.
struct AccessEntry {
  BYTE type = 0;
  BYTE flags = 0;
  ACCESS_MASK mask = 0;
  std::wstring sid;  // in its string form
};

struct AccessList {
  bool is_protected = false;  // takes nothing from its folder
  std::vector<AccessEntry> entries;
};

std::wstring sid_text(PSID sid) {
  platform::unique_local_string text;
  EXPECT_TRUE(ConvertSidToStringSidW(sid, text.put()));
  return text ? std::wstring(text.get()) : std::wstring();
}

AccessList access_list(const std::wstring& path) {
  PACL dacl = nullptr;
  platform::unique_local_memory descriptor;
  const DWORD read = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                           nullptr, nullptr, &dacl, nullptr, descriptor.put());
  EXPECT_EQ(read, static_cast<DWORD>(ERROR_SUCCESS)) << utf8(path);
  AccessList list;
  if (read != ERROR_SUCCESS || dacl == nullptr) return list;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  EXPECT_TRUE(GetSecurityDescriptorControl(descriptor.get(), &control, &revision));
  list.is_protected = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    EXPECT_TRUE(GetAce(dacl, i, &ace));
    if (ace == nullptr) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    AccessEntry entry;
    entry.type = header->AceType;
    entry.flags = header->AceFlags;
    // Allowed and denied entries share this layout: the mask, then the SID.
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      entry.mask = allowed->Mask;
      entry.sid = sid_text(&allowed->SidStart);
    }
    list.entries.push_back(entry);
  }
  return list;
}

constexpr const wchar_t* kSystemSid = L"S-1-5-18";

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
       "korvex-release check: --version must be three numbers such as 2.4.0 (see korvex-release "
       "check --help)"},
      {"check with a version of four numbers",
       {L"check", L"--exe", L"Korvex.exe", L"--version", L"2.0.0.0"},
       "korvex-release check: --version must be three numbers such as 2.4.0 (see korvex-release "
       "check --help)"},
      {"check with a version with a plus sign",
       {L"check", L"--exe", L"Korvex.exe", L"--version", L"+2.4.0"},
       "korvex-release check: --version must be three numbers such as 2.4.0 (see korvex-release "
       "check --help)"},
      {"check with a version with a leading zero",
       {L"check", L"--exe", L"Korvex.exe", L"--version", L"02.4.0"},
       "korvex-release check: --version must be three numbers such as 2.4.0 (see korvex-release "
       "check --help)"},
      {"check with a version number of six digits",
       {L"check", L"--exe", L"Korvex.exe", L"--version", L"100000.0.0"},
       "korvex-release check: --version must be three numbers such as 2.4.0 (see korvex-release "
       "check --help)"},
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

TEST(ReleaseTool, KeygenWritesAPairThatTheUpdaterLoadsAndNeverPrintsThePrivateKey) {
  TempFolder folder;
  const std::wstring private_path = folder / L"publisher.private.jwk";
  const std::wstring public_path = folder / L"publisher.jwk";
  const auto run =
      run_release_tool({L"keygen", L"--private", private_path, L"--public", public_path});
  expect_done(run, "wrote the public key to " + utf8(public_path) + " and the private key to " +
                       utf8(private_path) + " (keep it secret)");

  const auto private_text = read_file(private_path);
  const auto public_text = read_file(public_path);
  ASSERT_TRUE(private_text && public_text);
  const auto key = test::signing_key_from_jwk(*private_text);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*private_text, key->private_jwk() + "\n");
  EXPECT_EQ(*public_text, key->public_jwk() + "\n");
  EXPECT_EQ(run.standard_output.find(encode_base64url(key->d)), std::string::npos);
  // The public file is the key text of an updater build.
  const auto loaded = load_publisher_key_from(*public_text);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  EXPECT_EQ(*loaded, key->public_key());
  const test::Bytes message = test::bytes_of("release");
  EXPECT_TRUE(verify_release_signature(message, test::sign(*key, message), *loaded).has_value());
  EXPECT_EQ(list_folder(folder.path()).size(), 2u);

  // Every run makes a new pair.
  const auto second = run_release_tool(
      {L"keygen", L"--private", folder / L"2.jwk", L"--public", folder / L"2.pub"});
  EXPECT_EQ(second.exit_code, 0u);
  EXPECT_NE(read_file(folder / L"2.pub"), public_text);
}

// The private key opens for the user who made it and for SYSTEM, and for nobody else: no
// entry for Everyone, Users or Administrators. Under Wine the access list is kept as the
// file's mode bits and read back from them, so this shows that others have none.
TEST(ReleaseTool, KeygenPrivateKeyOpensForTheUserAndSystemAlone) {
  TempFolder folder;
  const std::wstring private_path = folder / L"publisher.private.jwk";
  const auto run = run_release_tool(
      {L"keygen", L"--private", private_path, L"--public", folder / L"publisher.jwk"});
  ASSERT_EQ(run.exit_code, 0u) << run.standard_error;

  const std::wstring user = current_user_sid();
  const AccessList list = access_list(private_path);
  bool user_has_full_access = false;
  for (const AccessEntry& entry : list.entries) {
    EXPECT_EQ(entry.type, ACCESS_ALLOWED_ACE_TYPE) << utf8(entry.sid);
    EXPECT_TRUE(entry.sid == user || entry.sid == kSystemSid) << utf8(entry.sid);
    if (entry.sid == user && (entry.mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS) {
      user_has_full_access = true;
    }
  }
  EXPECT_TRUE(user_has_full_access) << "user " << utf8(user);
  // The user can read it back, as sign does.
  EXPECT_TRUE(read_file(private_path).has_value());
}

TEST(ReleaseTool, KeygenPrivateKeyTakesNothingFromItsFolder) {
  if (test::running_under_wine()) {
    GTEST_SKIP() << "Wine stores no access list on this file system: it maps the list onto "
                    "the mode bits and reads back one made up from them, never protected";
  }
  TempFolder folder;
  const std::wstring private_path = folder / L"publisher.private.jwk";
  const auto run = run_release_tool(
      {L"keygen", L"--private", private_path, L"--public", folder / L"publisher.jwk"});
  ASSERT_EQ(run.exit_code, 0u) << run.standard_error;

  const AccessList list = access_list(private_path);
  EXPECT_TRUE(list.is_protected);
  std::vector<std::wstring> granted;
  for (const AccessEntry& entry : list.entries) {
    EXPECT_EQ(entry.flags & INHERITED_ACE, 0) << utf8(entry.sid);
    EXPECT_EQ(entry.mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS)) << utf8(entry.sid);
    granted.push_back(entry.sid);
  }
  EXPECT_EQ(granted, (std::vector<std::wstring>{current_user_sid(), kSystemSid}));
}

TEST(ReleaseTool, KeygenNeverReplacesAKeyFileAndLeavesNothingOnFailure) {
  struct Row {
    const char* name;
    const wchar_t* existing;  // a file there before the run, or none
    const wchar_t* public_name;
    std::string line;  // after the folder's path
  };
  const Row rows[] = {
      {"private key exists", L"key.jwk", L"key.pub",
       "\\key.jwk already exists; keygen never replaces a key file"},
      {"public key exists", L"key.pub", L"key.pub",
       "\\key.pub already exists; keygen never replaces a key file"},
      {"public key's folder missing", nullptr, L"missing\\key.pub",
       "\\missing\\key.pub: " + platform::system_error_text(ERROR_PATH_NOT_FOUND)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    if (row.existing != nullptr) write_file(folder / row.existing, "kept");
    const auto run = run_release_tool(
        {L"keygen", L"--private", folder / L"key.jwk", L"--public", folder / row.public_name});
    const std::string prefix = row.existing != nullptr ? "" : "cannot write ";
    expect_refused(run, "korvex-release keygen: " + prefix + utf8(folder.path()) + row.line);
    if (row.existing != nullptr) {
      EXPECT_EQ(read_file(folder / row.existing), "kept");
      EXPECT_EQ(list_folder(folder.path()).size(), 1u);
    } else {
      EXPECT_TRUE(list_folder(folder.path()).empty()) << "the private key must be taken back";
    }
  }
}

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
                         " bytes, SHA-256 " + manifest->sha256);
    EXPECT_EQ(list_folder(folder.path()).size(), 1u);
  }
}

TEST(ReleaseTool, ManifestPublicationTimeDefaultsToNowInUtc) {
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
  arguments.erase(arguments.end() - 4, arguments.end() - 2);  // --published-at and its value
  const std::string before = today();
  const auto run = run_release_tool(arguments);
  const std::string after = today();
  ASSERT_EQ(run.exit_code, 0u) << run.standard_error;
  const auto manifest = decode_record<Manifest>(read_file(out).value_or(""));
  ASSERT_TRUE(manifest.has_value()) << manifest.error().text();
  const std::string& published = manifest->published_at;
  const std::regex utc_time(R"(\d{4}-\d\d-\d\dT[0-2]\d:[0-5]\d:[0-5]\dZ)");
  EXPECT_TRUE(std::regex_match(published, utc_time)) << published;
  EXPECT_TRUE(published.starts_with(before) || published.starts_with(after)) << published;
}

TEST(ReleaseTool, ManifestRefusesWhatTheUpdaterRefusesAndWritesNothing) {
  TempFolder inputs;
  const std::wstring not_executable = inputs / L"readme.txt";
  write_file(not_executable, "ZM is not the start of an executable");
  const std::wstring empty = inputs / L"empty.exe";
  write_file(empty, "");
  const std::wstring missing = inputs / L"missing.exe";
  const std::wstring app = test_app(2);
  struct Row {
    const char* name;
    std::wstring exe;
    std::vector<std::pair<std::wstring, std::wstring>> changes;  // option, value
    std::string line;
  };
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
    for (const auto& [option, value] : row.changes) {
      *(std::ranges::find(arguments, option) + 1) = value;
    }
    expect_refused(run_release_tool(arguments), row.line);
    EXPECT_EQ(read_file(out), "an older manifest");
    EXPECT_EQ(list_folder(folder.path()).size(), 1u);
  }
}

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
      {"passed", L"pass", {L"--exe", app}, "; " + utf8(app) + " passed its self-test", true},
      {"failed",
       L"exit1",
       {L"--exe", app},
       "health_failed_rolled_back: The new version failed its health check; the previous "
       "version was restored: The new executable did not pass its offline release health check.",
       false},
      {"hanging, not run", L"hang", {L"--no-self-test"}, "", true},
      {"failing, not run", L"exit1", {L"--exe", app, L"--no-self-test"}, "", true},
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

// check runs the self-test as the updater runs a release it has just installed, and prints
// the line that the updater then prints; its temporary installation folder is removed.
TEST(ReleaseTool, CheckSaysWhatTheUpdaterSaysOfTheSelfTest) {
  if (!test::built_with_development_key()) {
    GTEST_SKIP() << test::kNoDevelopmentKey;
  }
  for (const wchar_t* self_test : {L"pass", L"exit1", L"no_report", L"not_json"}) {
    SCOPED_TRACE(utf8(self_test));
    TempFolder records;
    TempFolder temporary;
    const std::wstring record = records / L"self-test.json";
    const auto checked = release_tool_with_self_test({L"check", L"--exe", test_app(2)}, temporary,
                                                     self_test, record);
    EXPECT_TRUE(list_folder(temporary.path()).empty()) << "left in the temporary folder";

    test::Installation installation;
    TempFolder updater_temporary;
    test::ProcessOptions options;
    options.environment[L"TMP"] = updater_temporary.path();
    options.environment[L"TEMP"] = updater_temporary.path();
    options.environment[L"KORVEX_TEST_SELF_TEST"] = self_test;
    const auto updated = installation.run_job(installation.lay_out_release(1, 2), options);
    EXPECT_EQ(checked.exit_code, updated.exit_code);
    EXPECT_EQ(checked.standard_error, updated.standard_error);
    EXPECT_EQ(
        checked.standard_output.starts_with("ok: " + utf8(test_app(2)) + " passed its self-test\n"),
        updated.exit_code == 0)
        << checked.standard_output;

    // Started as the updater starts it: through the canonical path of an installed
    // Korvex.exe, with a report path in the temporary folder and the null device.
    const auto canonical_temporary = platform::canonicalize(temporary.path());
    ASSERT_TRUE(canonical_temporary.has_value());
    const JsonValue started = test::read_json_file(record);
    const std::string command_line = test::string_member(started, "command_line");
    EXPECT_TRUE(
        command_line.starts_with("\"" + utf8(*canonical_temporary) + "\\korvex-release-check-") &&
        command_line.find("\\Korvex.exe\" --self-test ") != std::string::npos)
        << command_line;
    const auto arguments = test::strings_member(started, "arguments");
    ASSERT_EQ(arguments.size(), 2u);
    EXPECT_TRUE(arguments[1].starts_with(utf8(temporary.path()) + "\\korvex-update-health-"))
        << arguments[1];
    EXPECT_EQ(test::strings_member(started, "standard_handles"),
              (std::vector<std::string>{"char", "char", "char"}));
  }
}

TEST(ReleaseTool, CheckReportsTheSignatureBlockAndTheVersionResource) {
  using Write = std::function<void(const std::wstring&)>;
  const auto with_resource = [](std::optional<platform::VersionResource> resource) -> Write {
    return [resource](const std::wstring& path) {
      test::copy_with_version_resource(test_app(2), path, resource);
    };
  };
  const std::string unsigned_line =
      "signature: none; SmartScreen, Smart App Control and application-control policies block "
      "or warn about unsigned executables";
  struct Row {
    const char* name;
    Write write;
    std::vector<std::wstring> extra;
    std::vector<std::string> report;  // after the line of the passed self-test
    std::string error;                // after the path of the copy, or the whole line
  };
  const Row rows[] = {
      {"no version resource",
       with_resource(std::nullopt),
       {},
       {unsigned_line, "version resource: none"},
       ""},
      {"no version resource to agree with",
       with_resource(std::nullopt),
       {L"--version", L"2.0.0"},
       {unsigned_line, "version resource: none"},
       " has no version resource to agree with --version 2.0.0"},
      {"a resource without --version",
       with_resource({{{2, 0, 0, 7}, {2, 0, 0, 0}}}),
       {},
       {unsigned_line, "version resource: file version 2.0.0.7, product version 2.0.0.0"},
       ""},
      {"a resource that agrees",
       with_resource({{{2, 0, 0, 7}, {2, 0, 0, 0}}}),
       {L"--version", L"2.0.0"},
       {unsigned_line,
        "version resource: file version 2.0.0.7, product version 2.0.0.0, agreeing with "
        "--version 2.0.0"},
       ""},
      {"a product version that disagrees",
       with_resource({{{2, 0, 0, 0}, {1, 9, 0, 0}}}),
       {L"--version", L"2.0.0"},
       {unsigned_line, "version resource: file version 2.0.0.0, product version 1.9.0.0"},
       "korvex-release check: the version resource does not agree with --version 2.0.0"},
      {"a file version that only begins like it",
       with_resource({{{2, 0, 10, 0}, {2, 0, 1, 0}}}),
       {L"--version", L"2.0.1"},
       {unsigned_line, "version resource: file version 2.0.10.0, product version 2.0.1.0"},
       "korvex-release check: the version resource does not agree with --version 2.0.1"},
      {"a signature block",
       [](const std::wstring& path) {
         TempFolder stripped;
         test::copy_with_version_resource(test_app(2), stripped / L"Korvex.exe", std::nullopt);
         test::copy_with_certificate_table(stripped / L"Korvex.exe", path,
                                           {test::certificate(2, "signed"), {}, {}});
       },
       {},
       {"signature: an Authenticode signature block is present (whether it verifies is not "
        "checked here)",
        "version resource: none"},
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    TempFolder temporary;
    const std::wstring exe = folder / L"Korvex-2.0.0.exe";
    row.write(exe);
    std::vector<std::wstring> arguments = {L"check", L"--exe", exe};
    arguments.insert(arguments.end(), row.extra.begin(), row.extra.end());

    const auto run = release_tool_with_self_test(arguments, temporary, L"pass");
    std::string report = "ok: " + utf8(exe) + " passed its self-test\n";
    for (const std::string& line : row.report) report += line + "\n";
    EXPECT_EQ(run.standard_output, report);
    const std::string error = row.error.empty() || row.error.starts_with("korvex-release")
                                  ? row.error
                                  : "korvex-release check: " + utf8(exe) + row.error;
    EXPECT_EQ(run.standard_error, error.empty() ? "" : error + "\n");
    EXPECT_EQ(run.exit_code, error.empty() ? 0u : 1u);
    EXPECT_TRUE(list_folder(temporary.path()).empty()) << "left in the temporary folder";
  }
}

TEST(ReleaseTool, CheckRefusesWhatTheUpdaterRefusesBeforeItsSelfTest) {
  TempFolder inputs;
  const std::wstring not_executable = inputs / L"readme.txt";
  write_file(not_executable, "ZM is not the start of an executable");
  const std::wstring missing = inputs / L"missing.exe";
  struct Row {
    const char* name;
    std::wstring exe;
    std::string line;
  };
  const Row rows[] = {
      {"not an executable", not_executable,
       "artifact_mismatch: Downloaded file is not a Windows executable."},
      {"missing file", missing,
       "korvex-release check: cannot read " + utf8(missing) + ": " +
           platform::system_error_text(ERROR_FILE_NOT_FOUND)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder temporary;
    expect_refused(release_tool_with_self_test({L"check", L"--exe", row.exe}, temporary, L"pass"),
                   row.line);
    EXPECT_TRUE(list_folder(temporary.path()).empty()) << "left in the temporary folder";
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

// verify with the updater's own key text says what the updater then says about the same
// envelope and downloaded executable.
TEST(ReleaseTool, VerifySaysWhatTheUpdaterSays) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  TempFolder folder;
  const std::wstring key = development_private_key(folder);
  const std::wstring built_in_key = folder / L"built-in.jwk";
  write_file(built_in_key, PUBLISHER_JWK);
  const auto made_with_tool = [&](const std::wstring& name, int app, const wchar_t* channel) {
    const std::wstring manifest = folder / (name + L".manifest.json");
    const std::wstring envelope = folder / (name + L".envelope.json");
    EXPECT_EQ(
        run_release_tool(manifest_arguments(test_app(app), manifest,
                                            platform::widen(test::test_app_version(app)), channel))
            .exit_code,
        0u);
    EXPECT_EQ(run_release_tool({L"sign", L"--private", key, L"--manifest", manifest, L"--out",
                                envelope, L"--no-self-test"})
                  .exit_code,
              0u);
    return read_envelope(envelope);
  };
  const Envelope release_2 = made_with_tool(L"app-2", 2, L"stable");
  Envelope unavailable = release_2;
  unavailable.status = "Available";
  const auto other = test::generate_signing_key();
  ASSERT_TRUE(other.has_value());

  struct Row {
    const char* name;
    Envelope envelope;
    const char* job_channel;
  };
  const Row rows[] = {
      {"as signed", release_2, "stable"},
      {"status not available", unavailable, "stable"},
      {"a changed manifest", tampered(release_2), "stable"},
      {"signed by another key", test::signed_envelope(payload_text(release_2), *other), "stable"},
      {"a beta release for a stable job", made_with_tool(L"beta", 2, L"beta"), "stable"},
      {"a beta release for a beta job", made_with_tool(L"beta", 2, L"beta"), "beta"},
      {"the release of another executable", made_with_tool(L"app-1", 1, L"stable"), "stable"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::Installation installation;
    TempFolder temporary;
    test::JobText job = installation.lay_out_release(1, 2);
    job.set("envelope", release::envelope_text(row.envelope))
        .set_string("channel", row.job_channel);
    const std::wstring envelope = folder / L"row.envelope.json";
    write_file(envelope, release::envelope_text(row.envelope));
    // Before the updater runs: a successful update deletes the download.
    const auto verified =
        run_release_tool({L"verify", L"--public", built_in_key, L"--envelope", envelope, L"--exe",
                          installation.staged, L"--job-channel", platform::widen(row.job_channel)});
    // The key that the updater itself carries says the same.
    const auto verified_by_updater = run_release_tool(
        {L"verify", L"--updater", installation.updater, L"--envelope", envelope, L"--exe",
         installation.staged, L"--job-channel", platform::widen(row.job_channel)});
    EXPECT_EQ(verified_by_updater.exit_code, verified.exit_code);
    EXPECT_EQ(verified_by_updater.standard_output, verified.standard_output);
    EXPECT_EQ(verified_by_updater.standard_error, verified.standard_error);
    test::ProcessOptions options;
    test::use_temporary_folder(options, temporary.path());
    const auto updated = installation.run_job(job, options);

    EXPECT_EQ(verified.exit_code, updated.exit_code);
    if (updated.exit_code == 0) {
      EXPECT_EQ(verified.standard_output.substr(0, 4), "ok: ");
      EXPECT_EQ(verified.standard_error, "");
    } else {
      EXPECT_EQ(verified.standard_error, updated.standard_error);
      EXPECT_EQ(verified.standard_output, "");
    }
  }
}

TEST(ReleaseTool, KeyPrintsTheFingerprintOfTheKeyAFileCarries) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  const std::string development =
      ": key 720db3677b439f80 (the development key), JWK thumbprint SHA-256 "
      "720db3677b439f8058f7a1b2b4a8ef517da28789aa240fa5fffa5ab3f04484d9";
  const std::wstring reproduce_key =
      test::host_path(KORVEX_FIXTURES_DIR "/reproduce-publisher.jwk");
  struct Row {
    std::vector<std::wstring> arguments;
    std::string report;
  };
  const Row rows[] = {
      {{L"--of", test::built_program(L"Korvex-Updater.exe")},
       utf8(test::built_program(L"Korvex-Updater.exe")) + development},
      {{L"--of", test::built_program(L"korvex-app.dll")},
       utf8(test::built_program(L"korvex-app.dll")) + development},
      {{L"--public", reproduce_key},
       utf8(reproduce_key) + ": key 7a62593223f868b9, JWK thumbprint SHA-256 "
                             "7a62593223f868b9525ceccb57b1f6d57378ed99fde3ad77dd02b1affb1cf62a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(utf8(row.arguments.back()));
    std::vector<std::wstring> arguments{L"key"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    expect_done(run_release_tool(arguments), row.report);
  }

  // A program without the resource, on the static kit: the key compiled into it.
  expect_done(
      run_release_tool({L"key", L"--of", test::built_program(L"korvex-kit-example-cpp.exe")}),
      utf8(test::built_program(L"korvex-kit-example-cpp.exe")) + development);
  // A DLL that holds no key at all.
  const std::wstring probe = test::built_program(L"korvex_metadata_probe.dll");
  expect_refused(run_release_tool({L"key", L"--of", probe}),
                 "korvex-release key: " + utf8(probe) +
                     " holds no publisher key: it neither carries the key resource nor links the "
                     "kit");
  // verify takes only an updater's resource, the key that judges releases.
  expect_refused(run_release_tool({L"verify", L"--updater", probe, L"--envelope", probe}),
                 "korvex-release verify: " + utf8(probe) + " carries no publisher key resource");
  TempFolder folder;
  const std::wstring not_a_key = folder / L"not-a-key.jwk";
  write_file(not_a_key, R"({"kty":"EC","crv":"P-384","x":"AA","y":"AA"})");
  expect_refused(run_release_tool({L"key", L"--public", not_a_key}),
                 "korvex-release key: " + utf8(not_a_key) +
                     " holds no valid key: invalid_key: Unsupported publisher verification key.");
}

}  // namespace
}  // namespace korvex
