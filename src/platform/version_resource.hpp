// The version numbers of an executable's version resource, as Windows reports them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/io_error.hpp"

namespace korvex::platform {

// Four parts, most significant first, as in "2.4.0.0".
using FileVersion = std::array<std::uint16_t, 4>;

// The file and product versions of the fixed part of the resource (VS_FIXEDFILEINFO).
struct VersionResource {
  FileVersion file;
  FileVersion product;
};

// "2.4.0.0".
[[nodiscard]] std::string version_text(const FileVersion& version);

// The resource read with GetFileVersionInfoW and VerQueryValueW; none when the file has no
// version resource, or one without its fixed part.
[[nodiscard]] IoResult<std::optional<VersionResource>> read_version_resource(
    const std::wstring& path);

}  // namespace korvex::platform
