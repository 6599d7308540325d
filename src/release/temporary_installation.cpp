#include "release/internal/temporary_installation.hpp"

#include <windows.h>

#include "install/install_names.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "platform/text.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::release {
namespace {

// Errors of a file or folder that another process still holds or has just let go of.
bool is_held(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION || error == ERROR_DIR_NOT_EMPTY;
}

// Removes `folder` with everything in it, links as themselves (never what they name).
platform::IoResult<void> remove_tree(const std::wstring& folder) {
  WIN32_FIND_DATAW entry{};
  platform::unique_find find(FindFirstFileW(platform::join_path(folder, L"*").c_str(), &entry));
  if (!find) return unexpected(platform::IoError::last());
  platform::IoResult<void> removed;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = platform::join_path(folder, name);
    const DWORD attributes = entry.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      removed = remove_tree(path);
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      removed = RemoveDirectoryW(path.c_str()) ? platform::IoResult<void>()
                                               : unexpected(platform::IoError::last());
    } else {
      // A read-only file that the self-test left would otherwise stay.
      if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
      }
      removed = platform::delete_file(path);
    }
  } while (removed && FindNextFileW(find.get(), &entry));
  find.reset();  // the search holds the folder open
  if (!removed) return removed;
  if (!RemoveDirectoryW(folder.c_str())) return unexpected(platform::IoError::last());
  return {};
}

}  // namespace

TemporaryInstallation::~TemporaryInstallation() {
  if (!folder_.empty()) (void)remove_tree(folder_);
}

RefusalOr<void> TemporaryInstallation::install(const std::wstring& exe) {
  KORVEX_TRY_ASSIGN_WITH(const std::wstring temporary, platform::temporary_folder(),
                         refuse_with("cannot find the temporary folder: "));
  const std::wstring folder =
      platform::join_path(temporary, L"korvex-release-check-" + platform::unique_name_stamp());
  if (!CreateDirectoryW(folder.c_str(), nullptr)) {
    return refuse("cannot create the temporary installation folder " +
                  platform::narrow_lossy(folder) + ": " + platform::IoError::last().text());
  }
  folder_ = folder;
  const std::wstring target = platform::join_path(folder, std::wstring(kTargetName));
  if (platform::has_embedded_nul(exe) || !CopyFileW(exe.c_str(), target.c_str(), TRUE)) {
    const platform::IoError error = platform::has_embedded_nul(exe)
                                        ? platform::IoError::os(ERROR_INVALID_NAME)
                                        : platform::IoError::last();
    return refuse("cannot install " + platform::narrow_lossy(exe) + " in " +
                  platform::narrow_lossy(folder) + ": " + error.text());
  }
  // The updater starts the installed release by the canonical path of its job's target.
  auto canonical = platform::canonicalize(target);
  if (!canonical) {
    return refuse("cannot resolve " + platform::narrow_lossy(target) + ": " +
                  canonical.error().text());
  }
  target_ = std::move(*canonical);
  return {};
}

RefusalOr<void> TemporaryInstallation::remove(const RetryLimits& retry) {
  if (folder_.empty()) return {};
  const auto start = platform::MonotonicClock::now();
  for (;;) {
    const auto removed = remove_tree(folder_);
    if (removed) break;
    if (removed.error().kind != platform::IoError::Kind::os || !is_held(removed.error().code) ||
        platform::MonotonicClock::now() - start >= retry.window) {
      return refuse("cannot remove the temporary installation folder " +
                    platform::narrow_lossy(folder_) + ": " + removed.error().text());
    }
    platform::pause_for(retry.pause);
  }
  folder_.clear();
  return {};
}

}  // namespace korvex::release
