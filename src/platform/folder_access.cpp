#include "platform/folder_access.hpp"

#include <windows.h>
// After windows.h, whose types they use.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <iterator>

#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "platform/private_file.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::platform {
namespace {

// The rights that let an account change what the folder holds or who may: add a file or a
// folder, delete or replace one (DELETE, FILE_DELETE_CHILD), and change the access list or
// the owner; with the generic rights that include them.
constexpr ACCESS_MASK kWriteRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                                     DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// SYSTEM, the Administrators group, and the placeholders that stand for the account which
// makes a file (CREATOR OWNER, CREATOR GROUP) or owns it (OWNER RIGHTS).
constexpr const wchar_t* kTrustedSids[] = {L"S-1-5-18", L"S-1-5-32-544", L"S-1-3-0", L"S-1-3-1",
                                           L"S-1-3-4"};

std::wstring sid_text(PSID sid) {
  unique_local_string text;
  if (!ConvertSidToStringSidW(sid, text.put())) return L"an account whose SID cannot be read";
  return text.get();
}

std::wstring account_name(PSID sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD name_size = static_cast<DWORD>(std::size(name));
  DWORD domain_size = static_cast<DWORD>(std::size(domain));
  SID_NAME_USE use{};
  if (!LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) {
    return sid_text(sid);
  }
  return domain_size == 0 ? std::wstring(name) : std::wstring(domain) + L"\\" + name;
}

}  // namespace

IoResult<void> create_private_folder(const std::wstring& path) {
  if (has_embedded_nul(path)) return unexpected(IoError::os(ERROR_INVALID_NAME));
  const auto existing = metadata(path);
  if (existing && existing->is_directory()) return {};
  if (const auto parent = parent_folder(path); parent && *parent != path) {
    KORVEX_TRY(create_private_folder(*parent));
  }

  KORVEX_TRY_ASSIGN(const unique_local_memory descriptor,
                    user_and_system_descriptor(PrivateTo::folder_and_contents));
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor.get();
  attributes.bInheritHandle = FALSE;
  if (CreateDirectoryW(path.c_str(), &attributes)) return {};
  const DWORD error = GetLastError();
  // Made by another process of the application in the meantime: that one is checked by
  // whoever uses it.
  if (error == ERROR_ALREADY_EXISTS) return {};
  return unexpected(IoError::os(error));
}

IoResult<std::vector<std::wstring>> other_writers(const std::wstring& folder) {
  if (has_embedded_nul(folder)) return unexpected(IoError::os(ERROR_INVALID_NAME));
  KORVEX_TRY_ASSIGN(auto handle, open_file(folder, READ_CONTROL, kShareAll, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS));
  PSID owner = nullptr;
  PACL dacl = nullptr;
  unique_local_memory descriptor;
  const DWORD read = GetSecurityInfo(handle.get(), SE_FILE_OBJECT,
                                     OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                     nullptr, &dacl, nullptr, descriptor.put());
  if (read != ERROR_SUCCESS) return unexpected(IoError::os(read));
  KORVEX_TRY_ASSIGN(const std::wstring user, current_user_sid());

  std::vector<std::wstring> writers;
  const auto add = [&](PSID sid) {
    const std::wstring text = sid_text(sid);
    if (text == user || std::ranges::find(kTrustedSids, text) != std::end(kTrustedSids)) return;
    const std::wstring name = account_name(sid);
    if (std::ranges::find(writers, name) == writers.end()) writers.push_back(name);
  };
  if (owner != nullptr) add(owner);
  if (dacl == nullptr) {
    writers.push_back(L"Everyone");
    return writers;
  }
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return unexpected(IoError::last());
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    // A conditional (callback) entry has the layout of a plain one up to the SID, and may
    // allow as much.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE &&
        header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
      continue;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & kWriteRights) != 0) add(&allowed->SidStart);
  }
  return writers;
}

}  // namespace korvex::platform
