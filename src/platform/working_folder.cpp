#include "platform/working_folder.hpp"

#include <windows.h>

#include <utility>

namespace korvex::platform {

IoResult<ScopedWorkingFolder> ScopedWorkingFolder::enter(const std::wstring& folder) {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return unexpected(IoError::last());
  std::wstring previous(size, L'\0');
  const DWORD length = GetCurrentDirectoryW(size, previous.data());
  if (length == 0 || length >= size) return unexpected(IoError::last());
  previous.resize(length);
  if (!SetCurrentDirectoryW(folder.c_str())) return unexpected(IoError::last());
  return ScopedWorkingFolder(std::move(previous));
}

ScopedWorkingFolder::ScopedWorkingFolder(ScopedWorkingFolder&& other) noexcept
    : previous_(std::exchange(other.previous_, std::wstring())) {}

ScopedWorkingFolder::~ScopedWorkingFolder() {
  // Best effort: the folder the process came from may have gone meanwhile.
  if (!previous_.empty()) SetCurrentDirectoryW(previous_.c_str());
}

}  // namespace korvex::platform
