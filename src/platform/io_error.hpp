// An I/O failure, and the result of the platform's file and process services.
#pragma once

#include <cstdint>
#include <string>

#include "platform/expected.hpp"

namespace korvex::platform {

// A Windows error number, or one of the two errors the file layer raises itself.
struct IoError {
  enum class Kind { os, short_read, short_write };
  Kind kind = Kind::os;
  std::uint32_t code = 0;

  [[nodiscard]] static IoError os(std::uint32_t code) { return {Kind::os, code}; }
  [[nodiscard]] static IoError last();  // GetLastError() of the failed call
  [[nodiscard]] static IoError short_read() { return {Kind::short_read, 0}; }
  [[nodiscard]] static IoError short_write() { return {Kind::short_write, 0}; }

  // The file or a folder on its path does not exist (ERROR_FILE_NOT_FOUND or
  // ERROR_PATH_NOT_FOUND).
  [[nodiscard]] bool is_not_found() const;
  // The file or module has no resource of that type or name, or no resources at all
  // (ERROR_RESOURCE_DATA_NOT_FOUND, ERROR_RESOURCE_TYPE_NOT_FOUND or
  // ERROR_RESOURCE_NAME_NOT_FOUND), as FindResourceW and GetFileVersionInfoSizeW answer.
  [[nodiscard]] bool is_no_resource() const;

  // The system error text, or the file layer's own text.
  [[nodiscard]] std::string text() const;

  friend bool operator==(const IoError&, const IoError&) = default;
};

inline constexpr const char* kShortReadText = "failed to fill whole buffer";
inline constexpr const char* kShortWriteText = "failed to write whole buffer";

template <class T>
using IoResult = expected<T, IoError>;

}  // namespace korvex::platform
