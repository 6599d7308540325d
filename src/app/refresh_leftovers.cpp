#include "app/internal/refresh_leftovers.hpp"

#include <windows.h>

#include <optional>
#include <vector>

#include "app/internal/dll_load_check.hpp"
#include "app/internal/refresh_names.hpp"
#include "contract/contract_names.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "platform/unique_handle.hpp"
#include "platform/version_resource.hpp"

namespace korvex::app {
namespace {

// The files in `folder` named `{name}{infix}*`, as full paths.
std::vector<std::wstring> files_named(const std::wstring& folder, std::wstring_view name,
                                      std::wstring_view infix) {
  std::vector<std::wstring> found;
  WIN32_FIND_DATAW entry{};
  const std::wstring pattern = std::wstring(name) + std::wstring(infix) + L"*";
  const platform::unique_find find(
      FindFirstFileW(platform::join_path(folder, pattern).c_str(), &entry));
  if (!find) return found;
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      found.push_back(platform::join_path(folder, entry.cFileName));
    }
  } while (FindNextFileW(find.get(), &entry));
  return found;
}

void delete_all(const std::vector<std::wstring>& paths) {
  for (const std::wstring& path : paths) (void)platform::delete_file(path);
}

// Of the copies beside the DLL, the whole one of the highest version; none when no copy is
// whole.
std::optional<std::wstring> best_whole_copy(const std::vector<std::wstring>& copies) {
  std::optional<std::wstring> best;
  platform::FileVersion best_version{};
  for (const std::wstring& copy : copies) {
    if (why_dll_does_not_load(copy)) continue;
    const auto resource = platform::read_version_resource(copy);
    const platform::FileVersion version =
        resource && *resource ? (*resource)->file : platform::FileVersion{};
    if (!best || best_version < version) {
      best = copy;
      best_version = version;
    }
  }
  return best;
}

}  // namespace

void take_up_refresh_leftovers(const std::wstring& install_folder) {
  delete_all(files_named(install_folder, kUpdaterName, kStagingInfix));

  const std::wstring dll = platform::join_path(install_folder, kDllName);
  std::vector<std::wstring> copies = files_named(install_folder, kDllName, kAsideInfix);
  const std::vector<std::wstring> staged = files_named(install_folder, kDllName, kStagingInfix);
  copies.insert(copies.end(), staged.begin(), staged.end());
  if (copies.empty()) return;
  if (!platform::exists(dll)) {
    if (const auto whole = best_whole_copy(copies)) (void)platform::rename_new(*whole, dll);
  }
  if (why_dll_does_not_load(dll)) return;
  delete_all(copies);
}

}  // namespace korvex::app
