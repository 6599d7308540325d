#include "net/byte_size_text.hpp"

namespace korvex::net {

std::string byte_size_text(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  const char* unit = "KiB";
  std::uint64_t scale = 1024;
  if (bytes >= 1024ull * 1024 * 1024) {
    unit = "GiB";
    scale = 1024ull * 1024 * 1024;
  } else if (bytes >= 1024ull * 1024) {
    unit = "MiB";
    scale = 1024ull * 1024;
  }
  const std::uint64_t tenths = bytes * 10 / scale;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + unit;
}

}  // namespace korvex::net
