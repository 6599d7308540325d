#include "support/portable_executable.hpp"

#include <algorithm>
#include <utility>

#include "platform/ascii.hpp"

namespace korvex::test {
namespace {

// The DLL names that the descriptors of a directory name, from the one at `first` to the
// first that names none; `name_of` gives a descriptor's name.
template <typename Descriptor, typename NameOf>
std::vector<std::string> dll_names(const PortableExecutable& image, IMAGE_DATA_DIRECTORY entries,
                                   NameOf name_of) {
  std::vector<std::string> names;
  for (DWORD at = entries.VirtualAddress; entries.VirtualAddress != 0; at += sizeof(Descriptor)) {
    const auto descriptor = image.at_rva<Descriptor>(at);
    if (!descriptor || name_of(*descriptor) == 0) break;
    std::string name = image.text_at_rva(name_of(*descriptor));
    for (char& c : name) c = static_cast<char>(platform::ascii_lower(static_cast<wchar_t>(c)));
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

PortableExecutable::PortableExecutable(std::string_view bytes) : bytes_(bytes) {
  const auto dos = at<IMAGE_DOS_HEADER>(0);
  if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return;
  const auto nt = at<IMAGE_NT_HEADERS64>(static_cast<std::size_t>(dos->e_lfanew));
  if (!nt || nt->Signature != IMAGE_NT_SIGNATURE ||
      nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    return;
  }
  headers_ = *nt;
  const std::size_t sections = static_cast<std::size_t>(dos->e_lfanew) +
                               offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                               nt->FileHeader.SizeOfOptionalHeader;
  for (std::size_t i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
    const auto section = at<IMAGE_SECTION_HEADER>(sections + i * sizeof(IMAGE_SECTION_HEADER));
    if (section) sections_.push_back(*section);
  }
}

std::optional<std::size_t> PortableExecutable::offset_of(DWORD rva) const {
  for (const IMAGE_SECTION_HEADER& section : sections_) {
    const DWORD size = std::max(section.Misc.VirtualSize, section.SizeOfRawData);
    if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size) {
      return section.PointerToRawData + (rva - section.VirtualAddress);
    }
  }
  return std::nullopt;
}

std::string PortableExecutable::text_at_rva(DWORD rva) const {
  const auto offset = offset_of(rva);
  if (!offset || *offset >= bytes_.size()) return {};
  const std::size_t end = bytes_.find('\0', *offset);
  return std::string(bytes_.substr(
      *offset, end == std::string_view::npos ? std::string_view::npos : end - *offset));
}

std::vector<std::string> PortableExecutable::imported_dlls() const {
  return dll_names<IMAGE_IMPORT_DESCRIPTOR>(
      *this, directory(IMAGE_DIRECTORY_ENTRY_IMPORT),
      [](const IMAGE_IMPORT_DESCRIPTOR& descriptor) { return descriptor.Name; });
}

std::vector<std::string> PortableExecutable::delay_imported_dlls() const {
  return dll_names<IMAGE_DELAYLOAD_DESCRIPTOR>(
      *this, directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT),
      [](const IMAGE_DELAYLOAD_DESCRIPTOR& descriptor) { return descriptor.DllNameRVA; });
}

}  // namespace korvex::test
