// Who may write the job folder: the kit makes a missing one for the user and SYSTEM alone,
// and refuses one that other users may write, naming it and them.
#include <windows.h>
// After windows.h, whose types they use.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "jobstate/inputs.hpp"
#include "platform/folder_access.hpp"
#include "platform/text.hpp"
#include "platform/unique_handle.hpp"
#include "support/printing.hpp"
#include "support/windows_test_support.hpp"

namespace korvex::app {
namespace {

using test::utf8;

constexpr const wchar_t* kSystemSid = L"S-1-5-18";
constexpr const char* kNoAccessLists =
    "Wine stores no access list on this file system: it maps the list onto the mode bits and "
    "reads back one made up from them, so a folder that others may write cannot be made here";

struct AllowedEntry {
  std::wstring sid;
  ACCESS_MASK mask = 0;
  BYTE flags = 0;
};

// The folder's access list: whether it is protected, and its allowing entries.
std::pair<bool, std::vector<AllowedEntry>> access_list(const std::wstring& path) {
  PACL dacl = nullptr;
  platform::unique_local_memory descriptor;
  const DWORD read = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                           nullptr, nullptr, &dacl, nullptr, descriptor.put());
  EXPECT_EQ(read, static_cast<DWORD>(ERROR_SUCCESS)) << utf8(path);
  std::vector<AllowedEntry> entries;
  if (read != ERROR_SUCCESS || dacl == nullptr) return {false, entries};
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  EXPECT_TRUE(GetSecurityDescriptorControl(descriptor.get(), &control, &revision));
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    EXPECT_TRUE(GetAce(dacl, i, &ace));
    if (ace == nullptr) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    EXPECT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    platform::unique_local_string sid;
    EXPECT_TRUE(ConvertSidToStringSidW(&allowed->SidStart, sid.put()));
    entries.push_back({sid ? sid.get() : L"", allowed->Mask, header->AceFlags});
  }
  return {(control & SE_DACL_PROTECTED) != 0, entries};
}

// A folder made with the access list of `sddl`, "{user}" standing for the user's SID.
void make_folder(const std::wstring& path, std::wstring sddl) {
  const std::wstring user = test::current_user_sid();
  for (auto at = sddl.find(L"{user}"); at != std::wstring::npos; at = sddl.find(L"{user}")) {
    sddl.replace(at, 6, user);
  }
  platform::unique_local_memory descriptor;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                   descriptor.put(), nullptr))
      << utf8(sddl);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  ASSERT_TRUE(CreateDirectoryW(path.c_str(), &attributes)) << GetLastError();
}

// A missing job folder, and the missing folder above it, are made for the user and SYSTEM:
// nobody else has an entry. Under Wine the list is kept as mode bits and read back from
// them, which shows that others have none.
TEST(JobFolderAccess, TheKitMakesAMissingJobFolderForTheUserAndSystemAlone) {
  test::TempFolder temporary;
  const std::wstring above = temporary / L"Korvex";
  const std::wstring folder = above + L"\\updates";
  const auto made = made_job_folder(utf8(folder));
  ASSERT_TRUE(made.has_value()) << made.error().message;
  EXPECT_EQ(made->path(), folder);
  const std::wstring user = test::current_user_sid();
  for (const std::wstring& path : {above, folder}) {
    SCOPED_TRACE(utf8(path));
    EXPECT_TRUE(test::file_exists(path));
    const auto [is_protected, entries] = access_list(path);
    for (const AllowedEntry& entry : entries) {
      EXPECT_TRUE(entry.sid == user || entry.sid == kSystemSid) << utf8(entry.sid);
    }
    const auto writers = platform::other_writers(path);
    ASSERT_TRUE(writers.has_value()) << writers.error().text();
    EXPECT_TRUE(writers->empty());
    if (test::running_under_wine()) continue;
    EXPECT_TRUE(is_protected);
    std::vector<std::wstring> granted;
    for (const AllowedEntry& entry : entries) {
      EXPECT_EQ(entry.mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS)) << utf8(entry.sid);
      EXPECT_EQ(entry.flags & INHERITED_ACE, 0) << utf8(entry.sid);
      EXPECT_NE(entry.flags & OBJECT_INHERIT_ACE, 0) << "files made in it inherit the entry";
      granted.push_back(entry.sid);
    }
    EXPECT_EQ(granted, (std::vector<std::wstring>{user, kSystemSid}));
  }
  // Made again, it is taken as it is; a file of that name is no job folder.
  EXPECT_TRUE(made_job_folder(utf8(folder)).has_value());
  const std::wstring file = temporary / L"a-file";
  test::write_file(file, "not a folder");
  const auto not_a_folder = made_job_folder(utf8(file));
  ASSERT_FALSE(not_a_folder.has_value());
  EXPECT_EQ(not_a_folder.error().message,
            "The job folder " + utf8(file) + " is not a folder that exists.");
}

TEST(JobFolderAccess, AJobFolderThatOtherUsersMayWriteIsRefusedByName) {
  if (test::running_under_wine()) GTEST_SKIP() << kNoAccessLists;
  struct Row {
    const char* name;
    const wchar_t* sddl;
    const char* writers;  // nullptr: taken
  };
  const Row rows[] = {
      {"the user and SYSTEM", L"D:P(A;OICI;FA;;;{user})(A;OICI;FA;;;SY)", nullptr},
      {"Administrators too", L"D:P(A;OICI;FA;;;{user})(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", nullptr},
      {"Users may read", L"D:P(A;OICI;FA;;;{user})(A;OICI;FR;;;BU)", nullptr},
      {"Users may add files, as ProgramData lets them", L"D:P(A;OICI;FA;;;{user})(A;CI;0x116;;;BU)",
       "BUILTIN\\Users"},
      {"files made in it would be Everyone's", L"D:P(A;OICI;FA;;;{user})(A;OIIO;FA;;;WD)",
       "Everyone"},
      {"Authenticated Users may change its access list", L"D:P(A;OICI;FA;;;{user})(A;;WD;;;AU)",
       "NT AUTHORITY\\Authenticated Users"},
      {"no access list", L"", "Everyone"},
  };
  test::TempFolder temporary;
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::wstring folder = temporary / (L"job-" + std::to_wstring(++number));
    if (std::wstring(row.sddl).empty()) {
      // A null access list: the descriptor has none at all.
      SECURITY_DESCRIPTOR descriptor;
      ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
      ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
      SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
      ASSERT_TRUE(CreateDirectoryW(folder.c_str(), &attributes));
    } else {
      make_folder(folder, row.sddl);
    }
    for (const auto& checked : {absolute_job_folder(utf8(folder)), made_job_folder(utf8(folder))}) {
      if (row.writers == nullptr) {
        EXPECT_TRUE(checked.has_value()) << checked.error().message;
        continue;
      }
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().message,
                "The job folder " + utf8(folder) + " may be written by other users (" +
                    row.writers +
                    "): the kit takes only a job folder that the user, SYSTEM and "
                    "Administrators alone may write.");
    }
  }
}

// What Wine can show: it reads a folder's mode bits back as an access list, in which "write
// for others" becomes an entry for Everyone. The mode is changed from the Linux side, by
// chmod started as a Unix program (Wine runs those, and gives no handle to wait on).
TEST(JobFolderAccess, UnderWineAJobFolderWhoseModeLetsOthersWriteIsRefused) {
  if (!test::running_under_wine()) {
    GTEST_SKIP() << "a Wine view of the mode bits; AJobFolderThatOtherUsersMayWriteIsRefusedByName "
                    "makes such folders from access lists on Windows";
  }
  using UnixFileName = char*(__cdecl*)(const wchar_t*);
  const auto unix_file_name = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  ASSERT_NE(unix_file_name, nullptr);
  test::TempFolder temporary;
  const std::wstring folder = temporary / L"updates";
  ASSERT_TRUE(made_job_folder(utf8(folder)).has_value());
  char* unix_path = unix_file_name(folder.c_str());
  ASSERT_NE(unix_path, nullptr);
  std::wstring command = L"Z:\\bin\\chmod 0777 \"" + platform::widen(unix_path) + L"\"";
  HeapFree(GetProcessHeap(), 0, unix_path);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(CreateProcessW(L"Z:\\bin\\chmod", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &started))
      << GetLastError();
  if (started.hThread != nullptr) CloseHandle(started.hThread);
  if (started.hProcess != nullptr) CloseHandle(started.hProcess);
  // Until chmod has run: the time only keeps the test from hanging.
  bool everyone = false;
  for (int i = 0; i < 200 && !everyone; ++i) {
    for (const AllowedEntry& entry : access_list(folder).second) {
      everyone = everyone || (entry.sid == L"S-1-1-0" && (entry.mask & FILE_ADD_FILE) != 0);
    }
    if (!everyone) Sleep(50);
  }
  ASSERT_TRUE(everyone) << "chmod 0777 did not show as Everyone's right to add files";
  const auto checked = absolute_job_folder(utf8(folder));
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().message,
            "The job folder " + utf8(folder) +
                " may be written by other users (Everyone): the kit takes only a job folder that "
                "the user, SYSTEM and Administrators alone may write.");
}

}  // namespace
}  // namespace korvex::app
