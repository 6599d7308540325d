#include "platform/private_file.hpp"

#include <windows.h>
#include <sddl.h>

#include <vector>

#include "platform/files.hpp"

namespace korvex::platform {

IoResult<std::wstring> current_user_sid() {
  unique_handle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
    return unexpected(IoError::last());
  }

  // The first call only asks for the size; it fails with ERROR_INSUFFICIENT_BUFFER.
  DWORD size = 0;
  (void)GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return unexpected(IoError::last());
  // TOKEN_USER holds pointers: the buffer is aligned for them.
  std::vector<void*> buffer((size + sizeof(void*) - 1) / sizeof(void*));
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return unexpected(IoError::last());
  }
  const auto* user = static_cast<const TOKEN_USER*>(static_cast<const void*>(buffer.data()));

  unique_local_string text;
  if (!ConvertSidToStringSidW(user->User.Sid, text.put())) return unexpected(IoError::last());
  return std::wstring(text.get());
}

IoResult<unique_local_memory> user_and_system_descriptor(PrivateTo scope) {
  KORVEX_TRY_ASSIGN(const std::wstring user, current_user_sid());
  // D:P is a protected access list, which takes no entries from the folder above; each
  // (A;flags;FA;;;who) allows full access: the current user, then SYSTEM (SY). OICI passes
  // an entry on to the files and folders made in a folder.
  const std::wstring flags = scope == PrivateTo::folder_and_contents ? L"OICI" : L"";
  const std::wstring sddl = L"D:P(A;" + flags + L";FA;;;" + user + L")(A;" + flags + L";FA;;;SY)";
  unique_local_memory descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            descriptor.put(), nullptr)) {
    return unexpected(IoError::last());
  }
  return descriptor;
}

IoResult<unique_file> create_private_file(const std::wstring& path) {
  if (has_embedded_nul(path)) return unexpected(IoError::os(ERROR_INVALID_NAME));
  KORVEX_TRY_ASSIGN(const unique_local_memory descriptor,
                    user_and_system_descriptor(PrivateTo::file));
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor.get();
  attributes.bInheritHandle = FALSE;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return unexpected(IoError::last());
  return unique_file(h);
}

}  // namespace korvex::platform
