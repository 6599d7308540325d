#include "net/free_space.hpp"

#include <windows.h>

#include "net/byte_size_text.hpp"
#include "platform/error_text.hpp"
#include "platform/text.hpp"

namespace korvex::net {

Refusal free_space_refusal(const std::wstring& folder, std::uint64_t needed, std::uint64_t free) {
  return {std::nullopt,
          "Not enough free space in " + platform::narrow_lossy(folder) + ": " +
              byte_size_text(needed) + " needed, " + byte_size_text(free) + " free.",
          RefusalKind::local_disk};
}

RefusalOr<void> check_free_space(const std::wstring& folder, std::uint64_t needed) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) {
    return refuse("Cannot read the free space in " + platform::narrow_lossy(folder) + ": " +
                      platform::system_error_text(GetLastError()),
                  RefusalKind::local_disk);
  }
  if (available.QuadPart < needed) {
    return unexpected(free_space_refusal(folder, needed, available.QuadPart));
  }
  return {};
}

}  // namespace korvex::net
