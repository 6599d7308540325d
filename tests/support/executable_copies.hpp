// Copies of an executable with a chosen version resource or certificate table, for tests
// of what the release tool reports about a release executable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/version_resource.hpp"

namespace korvex::test {

// A copy of `from` at `to` whose resources are all removed and, with a value, replaced by
// one version resource with these file and product versions (written with
// UpdateResourceW, as a resource compiler would lay it out).
void copy_with_version_resource(const std::wstring& from, const std::wstring& to,
                                std::optional<platform::VersionResource> resource);

// A copy of `from` at `to` whose RT_RCDATA resource `name` holds `bytes`, or, without them,
// carries no such resource; its other resources stay.
void copy_with_data_resource(const std::wstring& from, const std::wstring& to, const wchar_t* name,
                             std::optional<std::string_view> bytes);

// Where the security directory entry of a copy points, in file offset and size.
struct CertificateTable {
  std::string bytes;                    // appended to the copy
  std::optional<std::uint32_t> offset;  // none: where the bytes were appended
  std::optional<std::uint32_t> size;    // none: the size of the bytes
};

// A copy of the 64-bit executable `from` at `to` with `table` appended and named by its
// security directory entry.
void copy_with_certificate_table(const std::wstring& from, const std::wstring& to,
                                 const CertificateTable& table);

// A WIN_CERTIFICATE of `certificate_type` (2 for PKCS #7 SignedData, as Authenticode has
// it) around `content`, padded to eight bytes as a certificate table is.
[[nodiscard]] std::string certificate(std::uint16_t certificate_type, std::string_view content);

}  // namespace korvex::test
