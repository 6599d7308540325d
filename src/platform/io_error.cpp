#include "platform/io_error.hpp"

#include <windows.h>

#include "platform/error_text.hpp"

namespace korvex::platform {

IoError IoError::last() { return os(GetLastError()); }

bool IoError::is_not_found() const {
  return kind == Kind::os && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND);
}

bool IoError::is_no_resource() const {
  return kind == Kind::os &&
         (code == ERROR_RESOURCE_DATA_NOT_FOUND || code == ERROR_RESOURCE_TYPE_NOT_FOUND ||
          code == ERROR_RESOURCE_NAME_NOT_FOUND);
}

std::string IoError::text() const {
  switch (kind) {
    case Kind::short_read: return kShortReadText;
    case Kind::short_write: return kShortWriteText;
    case Kind::os: break;
  }
  return system_error_text(code);
}

}  // namespace korvex::platform
