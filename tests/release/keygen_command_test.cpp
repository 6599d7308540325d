// korvex-release keygen run end to end: the pair it writes, who may open the private key,
// and that it never replaces a key file.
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
#include "support/release_tool_runs.hpp"
#include "support/test_app.hpp"
#include "verify/base64url.hpp"
#include "verify/open_release.hpp"
#include "verify/publisher_key.hpp"
#include "verify/release_signature.hpp"

namespace korvex {
namespace {

using test::current_user_sid;
using test::expect_done;
using test::expect_refused;
using test::list_folder;
using test::read_file;
using test::run_release_tool;
using test::TempFolder;
using test::utf8;
using test::write_file;

// One entry of a file's access list.
struct AccessEntry {
  // The type as Windows stores it. For entries other than plain allowed and denied ones, mask
  // stays 0 and sid stays empty.
  BYTE type = 0;
  BYTE flags = 0;
  ACCESS_MASK mask = 0;
  std::wstring sid;  // in its string form
};

// Entries keep the order of the file's list, which one test compares. The default value,
// unprotected and without entries, is also what a failed read gives.
struct AccessList {
  bool is_protected = false;  // takes nothing from its folder
  std::vector<AccessEntry> entries;
};

// Uses EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand
// in a function that returns one. A failed conversion gives an empty string, which matches neither
// the user nor SYSTEM.
std::wstring sid_text(PSID sid) {
  platform::unique_local_string text;
  EXPECT_TRUE(ConvertSidToStringSidW(sid, text.put()));
  return text ? std::wstring(text.get()) : std::wstring();
}

AccessList access_list(const std::wstring& path) {
  // Points into the memory that descriptor owns, so it must not be freed by itself or used after
  // descriptor is gone.
  PACL dacl = nullptr;
  platform::unique_local_memory descriptor;
  const DWORD read = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                           nullptr, nullptr, &dacl, nullptr, descriptor.put());
  EXPECT_EQ(read, static_cast<DWORD>(ERROR_SUCCESS)) << utf8(path);
  AccessList list;
  // To Windows, a null list means full access for everyone, not an empty list. It is returned
  // without entries, and the tests still fail on it: one looks for the user's own entry, the other
  // for the protected flag.
  if (read != ERROR_SUCCESS || dacl == nullptr) return list;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  EXPECT_TRUE(GetSecurityDescriptorControl(descriptor.get(), &control, &revision));
  // This control bit keeps the folder's inheritable entries from being applied to the file.
  list.is_protected = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    EXPECT_TRUE(GetAce(dacl, i, &ace));
    if (ace == nullptr) continue;
    // Entries of different kinds begin with this header, so the type can be read before the rest
    // is interpreted.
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
    // Entries of other kinds are added too, without a SID, so that the tests trip over them and do
    // not pass them by unseen.
    list.entries.push_back(entry);
  }
  return list;
}

// The well-known SID of the local system account, the same on every Windows installation.
constexpr const wchar_t* kSystemSid = L"S-1-5-18";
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
  // Parses the file back into a key, so the checks below compare with what was really written and
  // not with what the command reported.
  const auto key = test::signing_key_from_jwk(*private_text);
  ASSERT_TRUE(key.has_value());
  // Fixes the exact file format: the text that the key itself produces, plus one newline.
  EXPECT_EQ(*private_text, key->private_jwk() + "\n");
  EXPECT_EQ(*public_text, key->public_jwk() + "\n");
  // The value d is the private part of the key, searched for in the base64url form that a JWK
  // uses.
  EXPECT_EQ(run.standard_output.find(encode_base64url(key->d)), std::string::npos);
  // The public file is the key text of an updater build.
  const auto loaded = load_publisher_key_from(*public_text);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  EXPECT_EQ(*loaded, key->public_key());
  const test::Bytes message = test::bytes_of("release");
  // Signing with the private file's key and verifying with the public file's shows that the two
  // belong together.
  EXPECT_TRUE(verify_release_signature(message, test::sign(*key, message), *loaded).has_value());
  // Exactly the two key files, so no temporary file stays behind.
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
  // The checks in the loop only reject wrong entries, and an empty list would pass them. This flag
  // demands proof that the user was granted access.
  bool user_has_full_access = false;
  for (const AccessEntry& entry : list.entries) {
    EXPECT_EQ(entry.type, ACCESS_ALLOWED_ACE_TYPE) << utf8(entry.sid);
    EXPECT_TRUE(entry.sid == user || entry.sid == kSystemSid) << utf8(entry.sid);
    // The mask must contain the full access bits but may hold more; the test after this one asks
    // for the exact mask.
    if (entry.sid == user && (entry.mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS) {
      user_has_full_access = true;
    }
  }
  EXPECT_TRUE(user_has_full_access) << "user " << utf8(user);
  // The user can read it back, as sign does.
  EXPECT_TRUE(read_file(private_path).has_value());
}

TEST(ReleaseTool, KeygenPrivateKeyTakesNothingFromItsFolder) {
  // Under Wine the protected flag would never be seen, so the first check on the list would fail
  // whatever keygen did.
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
  // Collected in order, so the final comparison demands exactly two entries, the user and then
  // SYSTEM, and fails on an extra, missing or repeated one.
  std::vector<std::wstring> granted;
  for (const AccessEntry& entry : list.entries) {
    // An entry taken over from the folder carries this flag, even if it names an account that
    // would be allowed.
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
  // In the last row nothing stands in the way of the private key, but the public key's folder is
  // missing. The run must fail without leaving half a pair. The system's text comes from the same
  // function that formats errors elsewhere, so the row does not depend on the language of Windows.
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
    // A new folder for each row, since the private key has the same name in all three and a
    // leftover would change the next result.
    TempFolder folder;
    if (row.existing != nullptr) write_file(folder / row.existing, "kept");
    const auto run = run_release_tool(
        {L"keygen", L"--private", folder / L"key.jwk", L"--public", folder / row.public_name});
    // The refusals for an existing file begin with the path itself, the failed write with these
    // words, as in "cannot write", the folder, then "\missing\key.pub: " and the system's text.
    const std::string prefix = row.existing != nullptr ? "" : "cannot write ";
    expect_refused(run, "korvex-release keygen: " + prefix + utf8(folder.path()) + row.line);
    if (row.existing != nullptr) {
      EXPECT_EQ(read_file(folder / row.existing), "kept");
      // One file means that only the old one is there. When the public key exists, this also shows
      // that no private key was left beside it.
      EXPECT_EQ(list_folder(folder.path()).size(), 1u);
    } else {
      EXPECT_TRUE(list_folder(folder.path()).empty()) << "the private key must be taken back";
    }
  }
}

}  // namespace
}  // namespace korvex
