#include "platform/module_resource.hpp"

#include <windows.h>

#include "platform/files.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::platform {
namespace {

IoResult<std::optional<std::string_view>> resource_of(HMODULE module, const wchar_t* type,
                                                      const wchar_t* name) {
  const HRSRC found = FindResourceW(module, name, type);
  if (found == nullptr) {
    const IoError error = IoError::last();
    if (error.is_no_resource()) return std::optional<std::string_view>();
    return unexpected(error);
  }
  // A resource's memory belongs to the module and is not released on its own.
  const DWORD size = SizeofResource(module, found);
  const HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded == nullptr ? nullptr : LockResource(loaded);
  if (bytes == nullptr) return unexpected(IoError::last());
  return std::optional<std::string_view>(std::in_place, static_cast<const char*>(bytes), size);
}

}  // namespace

IoResult<std::optional<std::string>> read_data_resource(const std::wstring& path,
                                                        const wchar_t* name) {
  return read_resource(path, RT_RCDATA, name);
}

IoResult<std::optional<std::string>> read_resource(const std::wstring& path, const wchar_t* type,
                                                   const wchar_t* name) {
  if (has_embedded_nul(path)) return unexpected(IoError::os(ERROR_INVALID_NAME));
  const unique_module module(LoadLibraryExW(
      path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!module) return unexpected(IoError::last());
  KORVEX_TRY_ASSIGN(const auto bytes, resource_of(module.get(), type, name));
  if (!bytes) return std::optional<std::string>();
  return std::optional<std::string>(std::string(*bytes));
}

IoResult<std::optional<std::string_view>> own_data_resource(const wchar_t* name) {
  return resource_of(GetModuleHandleW(nullptr), RT_RCDATA, name);
}

}  // namespace korvex::platform
