// korvex-set-load-config FILE: points the load configuration directory of a PE32+ program or
// DLL at its section ".ldcfg" (src/platform/system32_dependents.cpp) and writes the header
// checksum again. GNU ld 2.40 neither has an option for DependentLoadFlags nor fills the
// directory from a symbol, so the build does it after the link. The change is a function
// of the file's bytes alone, so a reproducible build stays reproducible. Exits with 0 when
// the directory is set, 1 when the file cannot be read, written or has no such section.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

template <typename T>
bool read_at(const std::string& bytes, std::size_t offset, T& value) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return true;
}

template <typename T>
void write_at(std::string& bytes, std::size_t offset, const T& value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// The checksum of the optional header, as the image help library computes it: the file as
// 16-bit words summed with carry folding, the checksum field taken as zero, plus the length.
std::uint32_t pe_checksum(const std::string& bytes, std::size_t checksum_offset) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    if (i == checksum_offset || i == checksum_offset + 2) continue;
    std::uint16_t word = static_cast<unsigned char>(bytes[i]);
    if (i + 1 < bytes.size())
      word |= static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i + 1]) << 8);
    sum += word;
    sum = (sum & 0xffff) + (sum >> 16);
  }
  sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + bytes.size());
}

int fail(const wchar_t* file, const char* why) {
  std::fprintf(stderr, "korvex-set-load-config: %ls: %s\n", file, why);
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: korvex-set-load-config FILE\n");
    return 2;
  }
  const wchar_t* file = argv[1];
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail(file, "cannot open it");
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  IMAGE_DOS_HEADER dos;
  IMAGE_NT_HEADERS64 nt;
  if (!read_at(bytes, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE ||
      !read_at(bytes, static_cast<std::size_t>(dos.e_lfanew), nt) ||
      nt.Signature != IMAGE_NT_SIGNATURE ||
      nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC ||
      nt.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG) {
    return fail(file, "not a PE32+ file");
  }
  const std::size_t nt_offset = static_cast<std::size_t>(dos.e_lfanew);
  const std::size_t sections =
      nt_offset + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  for (std::size_t i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER section;
    if (!read_at(bytes, sections + i * sizeof section, section)) break;
    if (std::memcmp(section.Name, ".ldcfg\0\0", IMAGE_SIZEOF_SHORT_NAME) != 0) continue;
    std::uint32_t size = 0;
    if (!read_at(bytes, section.PointerToRawData, size) || size > section.Misc.VirtualSize) {
      return fail(file, "its .ldcfg section holds no load configuration directory");
    }
    const std::size_t directory = nt_offset + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                  offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) +
                                  IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG * sizeof(IMAGE_DATA_DIRECTORY);
    write_at(bytes, directory, IMAGE_DATA_DIRECTORY{section.VirtualAddress, size});
    const std::size_t checksum = nt_offset + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                 offsetof(IMAGE_OPTIONAL_HEADER64, CheckSum);
    if (nt.OptionalHeader.CheckSum != 0) write_at(bytes, checksum, pe_checksum(bytes, checksum));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return fail(file, "cannot write it");
    return 0;
  }
  return fail(file, "it has no .ldcfg section");
}
