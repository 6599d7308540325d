#include "release/internal/companion_files.hpp"

#include <windows.h>

#include "install/install_names.hpp"
#include "platform/ascii.hpp"
#include "platform/files.hpp"
#include "platform/io_error.hpp"
#include "platform/path_rules.hpp"
#include "platform/text.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::release {
namespace {

std::wstring file_name_of(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

RefusalOr<void> copy_one(const std::wstring& from, const std::wstring& to) {
  if (platform::has_embedded_nul(from) || !CopyFileW(from.c_str(), to.c_str(), FALSE)) {
    const platform::IoError error = platform::has_embedded_nul(from)
                                        ? platform::IoError::os(ERROR_INVALID_NAME)
                                        : platform::IoError::last();
    return refuse("cannot copy " + platform::narrow_lossy(from) +
                  " into the temporary "
                  "installation: " +
                  error.text());
  }
  return {};
}

// Copies the folder `from` into `to`, which exists; at the top, its Korvex.exe stays out.
// Links are not followed: the updater's installation holds files and folders.
RefusalOr<void> copy_tree(const std::wstring& from, const std::wstring& to, bool top) {
  WIN32_FIND_DATAW entry{};
  platform::unique_find find(FindFirstFileW(platform::join_path(from, L"*").c_str(), &entry));
  if (!find) {
    return refuse("cannot list " + platform::narrow_lossy(from) + ": " +
                  platform::IoError::last().text());
  }
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    if (top && platform::equal_ignoring_ascii_case(name, kTargetName)) continue;
    const DWORD attributes = entry.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
    const std::wstring source = platform::join_path(from, name);
    const std::wstring target = platform::join_path(to, name);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (!CreateDirectoryW(target.c_str(), nullptr)) {
        return refuse("cannot create " + platform::narrow_lossy(target) + ": " +
                      platform::IoError::last().text());
      }
      KORVEX_TRY(copy_tree(source, target, false));
    } else {
      KORVEX_TRY(copy_one(source, target));
    }
  } while (FindNextFileW(find.get(), &entry));
  if (GetLastError() != ERROR_NO_MORE_FILES) {
    return refuse("cannot list " + platform::narrow_lossy(from) + ": " +
                  platform::IoError::last().text());
  }
  return {};
}

}  // namespace

RefusalOr<CompanionFiles> companion_files(const Options& options) {
  CompanionFiles companions{options.value(kInstallDirOption.name),
                            options.all_values(kWithOption.name)};
  for (const std::wstring& file : companions.files) {
    if (platform::equal_ignoring_ascii_case(file_name_of(file), kTargetName)) {
      return refuse("--with names a Korvex.exe, which would replace the release (--exe)");
    }
  }
  return companions;
}

RefusalOr<void> copy_companion_files(const CompanionFiles& companions, const std::wstring& folder) {
  if (companions.install_dir) {
    KORVEX_TRY(copy_tree(*companions.install_dir, folder, true));
  }
  for (const std::wstring& file : companions.files) {
    KORVEX_TRY(copy_one(file, platform::join_path(folder, file_name_of(file))));
  }
  return {};
}

std::optional<std::string> exit_code_cause(std::uint32_t exit_code) {
  switch (exit_code) {
    case 0xC0000135:  // STATUS_DLL_NOT_FOUND
      return "Korvex.exe ended with exit code 0xC0000135 (STATUS_DLL_NOT_FOUND) before it ran: "
             "a DLL that it needs is neither beside it nor on the system; give the "
             "installation's other files with --install-dir DIR or --with FILE";
    case 0xC0000139:  // STATUS_ENTRYPOINT_NOT_FOUND
      return "Korvex.exe ended with exit code 0xC0000139 (STATUS_ENTRYPOINT_NOT_FOUND) before it "
             "ran: a DLL beside it or on the system lacks a function that it needs; give the "
             "installation's own DLLs with --install-dir DIR or --with FILE";
  }
  return std::nullopt;
}

}  // namespace korvex::release
