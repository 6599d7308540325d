#include "platform/module_resource.hpp"

#include <windows.h>

#include "platform/unique_handle.hpp"

namespace korvex::platform {
namespace {

// A module mapped as data, released by FreeLibrary.
struct ModuleTraits {
  using pointer = HMODULE;
  static pointer invalid() noexcept { return nullptr; }
  static void close(pointer module) noexcept { FreeLibrary(module); }
};

}  // namespace

IoResult<std::optional<std::string>> read_data_resource(const std::wstring& path,
                                                        const wchar_t* name) {
  return read_resource(path, RT_RCDATA, name);
}

IoResult<std::optional<std::string>> read_resource(const std::wstring& path, const wchar_t* type,
                                                   const wchar_t* name) {
  const UniqueHandle<ModuleTraits> module(LoadLibraryExW(
      path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!module) return unexpected(IoError::last());
  const HRSRC found = FindResourceW(module.get(), name, type);
  if (found == nullptr) {
    const DWORD error = GetLastError();
    if (error == ERROR_RESOURCE_TYPE_NOT_FOUND || error == ERROR_RESOURCE_NAME_NOT_FOUND ||
        error == ERROR_RESOURCE_DATA_NOT_FOUND) {
      return std::nullopt;
    }
    return unexpected(IoError::os(error));
  }
  // A resource's memory belongs to the module and is not released on its own.
  const DWORD size = SizeofResource(module.get(), found);
  const HGLOBAL loaded = LoadResource(module.get(), found);
  const void* bytes = loaded == nullptr ? nullptr : LockResource(loaded);
  if (bytes == nullptr) return unexpected(IoError::last());
  return std::string(static_cast<const char*>(bytes), size);
}

}  // namespace korvex::platform
