#include "platform/module_resource.hpp"

#include <windows.h>

#include "platform/files.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::platform {
namespace {

// A module loaded for its resources alone; LoadLibraryExW with these flags maps the file
// as data, so none of its code runs and its imports are not resolved.
constexpr DWORD kResourcesOnly = LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE;

// The answers of FindResourceW for a module without that resource, or without any.
bool means_no_resource(DWORD error) {
  return error == ERROR_RESOURCE_DATA_NOT_FOUND || error == ERROR_RESOURCE_TYPE_NOT_FOUND ||
         error == ERROR_RESOURCE_NAME_NOT_FOUND;
}

IoResult<std::optional<std::string_view>> resource_of(HMODULE module, const std::wstring& name) {
  HRSRC found = FindResourceW(module, name.c_str(), RT_RCDATA);
  if (found == nullptr) {
    const IoError error = IoError::last();
    if (means_no_resource(error.code)) return std::optional<std::string_view>();
    return unexpected(error);
  }
  const DWORD size = SizeofResource(module, found);
  // A loaded resource needs no freeing: it lives as long as the module.
  HGLOBAL loaded = LoadResource(module, found);
  if (loaded == nullptr) return unexpected(IoError::last());
  const void* bytes = LockResource(loaded);
  if (bytes == nullptr) return unexpected(IoError::last());
  return std::optional<std::string_view>(std::in_place, static_cast<const char*>(bytes), size);
}

}  // namespace

IoResult<std::optional<std::string_view>> own_resource(const std::wstring& name) {
  return resource_of(GetModuleHandleW(nullptr), name);
}

IoResult<std::optional<std::string>> file_resource(const std::wstring& path,
                                                   const std::wstring& name) {
  if (has_embedded_nul(path)) return unexpected(IoError::os(ERROR_INVALID_NAME));
  const unique_module module(LoadLibraryExW(path.c_str(), nullptr, kResourcesOnly));
  if (!module) return unexpected(IoError::last());
  KORVEX_TRY_ASSIGN(const auto bytes, resource_of(module.get(), name));
  if (!bytes) return std::optional<std::string>();
  return std::optional<std::string>(std::string(*bytes));
}

}  // namespace korvex::platform
