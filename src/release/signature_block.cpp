#include "release/signature_block.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/files.hpp"

namespace korvex::release {
namespace {

// WIN_CERTIFICATE (wintrust.h, which is not needed otherwise): dwLength, wRevision and
// wCertificateType before the certificate itself. A PKCS #7 SignedData block
// (WIN_CERT_TYPE_PKCS_SIGNED_DATA) is what Authenticode puts in the table.
constexpr std::uint32_t kCertificateHeaderSize = 8;
constexpr std::size_t kCertificateTypeOffset = 6;
constexpr std::uint16_t kPkcsSignedData = 0x0002;
// The DOS header's e_lfanew, the file offset of the PE signature.
constexpr std::size_t kNewHeaderOffset = offsetof(IMAGE_DOS_HEADER, e_lfanew);
// The PE signature and the file header before the optional header.
constexpr std::uint64_t kOptionalHeaderStart = sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
constexpr std::size_t kOptionalHeaderSizeOffset =
    sizeof(DWORD) + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader);

std::uint16_t u16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(u16(bytes, at)) |
         (static_cast<std::uint32_t>(u16(bytes, at + 2)) << 16);
}

// Exactly `into.size()` bytes at `offset`; the caller has checked that they lie in the file.
platform::IoResult<void> read_at(HANDLE file, std::uint64_t offset, std::span<std::uint8_t> into) {
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) {
    return unexpected(platform::IoError::last());
  }
  return platform::read_exact(file, into);
}

// Where the security directory entry lies in an optional header of `magic`, and where the
// count of directory entries lies; none for an unknown kind of optional header.
struct DirectoryLayout {
  std::size_t count_offset;
  std::size_t security_entry_offset;
};

std::optional<DirectoryLayout> directory_layout(std::uint16_t magic) {
  constexpr std::size_t kEntryOffset =
      IMAGE_DIRECTORY_ENTRY_SECURITY * sizeof(IMAGE_DATA_DIRECTORY);
  switch (magic) {
    case IMAGE_NT_OPTIONAL_HDR32_MAGIC:
      return DirectoryLayout{offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes),
                             offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) + kEntryOffset};
    case IMAGE_NT_OPTIONAL_HDR64_MAGIC:
      return DirectoryLayout{offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes),
                             offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) + kEntryOffset};
    default: return std::nullopt;
  }
}

RefusalOr<SignatureBlock> examine(HANDLE file, std::uint64_t size) {
  const auto read = [&](std::uint64_t offset, std::span<std::uint8_t> into) -> RefusalOr<void> {
    if (auto got = read_at(file, offset, into); !got) return refuse(got.error().text());
    return {};
  };

  std::array<std::uint8_t, sizeof(IMAGE_DOS_HEADER)> dos{};
  if (size < dos.size()) return refuse("the file is too short for a DOS header");
  KORVEX_TRY(read(0, dos));
  if (u16(dos, 0) != IMAGE_DOS_SIGNATURE) return refuse("the file has no DOS header");
  const std::uint64_t pe_offset = u32(dos, kNewHeaderOffset);

  std::array<std::uint8_t, kOptionalHeaderStart> pe{};
  if (pe_offset + pe.size() > size) return refuse("the PE header lies outside the file");
  KORVEX_TRY(read(pe_offset, pe));
  if (u32(pe, 0) != IMAGE_NT_SIGNATURE) return refuse("the file has no PE header");
  const std::uint16_t optional_size = u16(pe, kOptionalHeaderSizeOffset);

  // The optional header as far as the larger of the two kinds defines it.
  std::array<std::uint8_t, sizeof(IMAGE_OPTIONAL_HEADER64)> optional{};
  const std::uint64_t optional_offset = pe_offset + pe.size();
  if (optional_size < sizeof(WORD) || optional_offset + optional_size > size) {
    return refuse("the optional header lies outside the file");
  }
  const auto header =
      std::span(optional).first(std::min<std::size_t>(optional_size, optional.size()));
  KORVEX_TRY(read(optional_offset, header));
  const auto layout = directory_layout(u16(header, 0));
  if (!layout) return refuse("the optional header is of an unknown kind");
  const std::size_t entry_end = layout->security_entry_offset + sizeof(IMAGE_DATA_DIRECTORY);
  if (header.size() < layout->count_offset + sizeof(DWORD) ||
      u32(header, layout->count_offset) <= IMAGE_DIRECTORY_ENTRY_SECURITY) {
    return SignatureBlock::none;  // the header has no security directory entry
  }
  if (header.size() < entry_end) return refuse("the security directory lies outside its header");

  // The entry's VirtualAddress is a file offset here, not an address in the loaded image.
  const std::uint64_t table_offset = u32(header, layout->security_entry_offset);
  const std::uint64_t table_size = u32(header, layout->security_entry_offset + sizeof(DWORD));
  if (table_size == 0) return SignatureBlock::none;
  if (table_offset == 0 || table_offset + table_size > size) {
    return refuse("the certificate table lies outside the file");
  }
  if (table_size < kCertificateHeaderSize) return refuse("the certificate table is too short");
  std::array<std::uint8_t, kCertificateHeaderSize> certificate{};
  KORVEX_TRY(read(table_offset, certificate));
  const std::uint32_t length = u32(certificate, 0);
  if (length < kCertificateHeaderSize || length > table_size) {
    return refuse("the first certificate does not fit its table");
  }
  const std::uint16_t type = u16(certificate, kCertificateTypeOffset);
  if (type != kPkcsSignedData) {
    return refuse("the certificate table holds no Authenticode signature (certificate type " +
                  std::to_string(type) + ")");
  }
  return SignatureBlock::present;
}

}  // namespace

RefusalOr<SignatureBlock> find_signature_block(const std::wstring& path) {
  auto file = platform::open_file(path, GENERIC_READ, platform::kShareAll, OPEN_EXISTING);
  if (!file) return refuse(file.error().text());
  const auto size = platform::file_size(file->get());
  if (!size) return refuse(size.error().text());
  return examine(file->get(), *size);
}

}  // namespace korvex::release
