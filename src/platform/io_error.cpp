#include "platform/io_error.hpp"

#include <windows.h>

#include "platform/error_text.hpp"

namespace korvex::platform {

IoError IoError::last() { return os(GetLastError()); }

std::string IoError::text() const {
  switch (kind) {
    case Kind::short_read: return kShortReadText;
    case Kind::short_write: return kShortWriteText;
    case Kind::os: break;
  }
  return system_error_text(code);
}

}  // namespace korvex::platform
