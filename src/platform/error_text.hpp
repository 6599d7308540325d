// The one place where a Windows error number becomes text.
#pragma once

#include <cstdint>
#include <string>

namespace korvex::platform {

// The system's message for `code` with trailing line breaks and blanks removed, then
// " (os error N)"; when the system has none, "OS Error N (FormatMessageW() returned error M)".
[[nodiscard]] std::string system_error_text(std::uint32_t code);

// An I/O failure: a Windows error number, or one of the two errors the file layer
// raises itself.
struct IoError {
  enum class Kind { os, short_read, short_write };
  Kind kind = Kind::os;
  std::uint32_t code = 0;

  [[nodiscard]] static IoError os(std::uint32_t code) { return {Kind::os, code}; }
  [[nodiscard]] static IoError last();  // GetLastError() of the failed call
  [[nodiscard]] static IoError short_read() { return {Kind::short_read, 0}; }
  [[nodiscard]] static IoError short_write() { return {Kind::short_write, 0}; }

  [[nodiscard]] std::string text() const;

  friend bool operator==(const IoError&, const IoError&) = default;
};

inline constexpr const char* kShortReadText = "failed to fill whole buffer";
inline constexpr const char* kShortWriteText = "failed to write whole buffer";

}  // namespace korvex::platform
