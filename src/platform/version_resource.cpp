#include "platform/version_resource.hpp"

#include <windows.h>

#include <vector>

#include "platform/files.hpp"

namespace korvex::platform {
namespace {

// VS_FIXEDFILEINFO's dwSignature.
constexpr DWORD kFixedInfoSignature = 0xFEEF04BD;

FileVersion parts(DWORD most_significant, DWORD least_significant) {
  return {HIWORD(most_significant), LOWORD(most_significant), HIWORD(least_significant),
          LOWORD(least_significant)};
}

}  // namespace

std::string version_text(const FileVersion& version) {
  return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." +
         std::to_string(version[2]) + "." + std::to_string(version[3]);
}

IoResult<std::optional<VersionResource>> read_version_resource(const std::wstring& path) {
  if (has_embedded_nul(path)) return unexpected(IoError::os(ERROR_INVALID_NAME));
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) {
    const IoError error = IoError::last();
    if (error.is_no_resource()) return std::optional<VersionResource>();
    return unexpected(error);
  }
  std::vector<std::uint8_t> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) {
    return unexpected(IoError::last());
  }
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", &value, &length) || value == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return std::optional<VersionResource>();
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  if (fixed->dwSignature != kFixedInfoSignature) return std::optional<VersionResource>();
  return VersionResource{parts(fixed->dwFileVersionMS, fixed->dwFileVersionLS),
                         parts(fixed->dwProductVersionMS, fixed->dwProductVersionLS)};
}

}  // namespace korvex::platform
