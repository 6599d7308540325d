#include "platform/file_time.hpp"

#include <windows.h>

#include "platform/files.hpp"

namespace korvex::platform {

IoResult<std::uint64_t> last_write_ticks(const std::wstring& path) {
  if (has_embedded_nul(path)) return unexpected(IoError::os(ERROR_INVALID_NAME));
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    return unexpected(IoError::last());
  }
  return (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
         data.ftLastWriteTime.dwLowDateTime;
}

}  // namespace korvex::platform
