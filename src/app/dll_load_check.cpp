#include "app/internal/dll_load_check.hpp"

#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <set>
#include <string_view>

#include "platform/files.hpp"
#include "platform/io_error.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::app {
namespace {

// The functions of korvex_app.h. An application that links korvex-app.dll fails to start
// when one it imports is missing; a newer DLL may export more.
constexpr std::array<std::string_view, 25> kKitExports = {
    "korvex_free",
    "korvex_check_release",
    "korvex_check_release_with",
    "korvex_checked_release_free",
    "korvex_hand_over",
    "korvex_handed_over_free",
    "korvex_self_test_report_path",
    "korvex_write_health_report",
    "korvex_run_self_test",
    "korvex_started_after_update",
    "korvex_read_last_update",
    "korvex_read_last_update_running",
    "korvex_last_update_free",
    "korvex_update_in_progress",
    "korvex_get_release_failures",
    "korvex_release_failures_free",
    "korvex_kit_key",
    "korvex_updater_key",
    "korvex_key_free",
    "korvex_check_for_update",
    "korvex_feed_answer_free",
    "korvex_download_release",
    "korvex_update_now",
    "korvex_refresh_updater",
    "korvex_updater_refresh_free",
};

// The mapped image: every address in it is an offset (RVA) below `size`.
struct Image {
  const std::uint8_t* base = nullptr;
  std::uint64_t size = 0;

  [[nodiscard]] bool holds(std::uint64_t rva, std::uint64_t length) const {
    return rva <= size && length <= size - rva;
  }
  template <class T>
  [[nodiscard]] const T* at(std::uint64_t rva) const {
    return holds(rva, sizeof(T)) ? reinterpret_cast<const T*>(base + rva) : nullptr;
  }
  // The NUL-terminated name at `rva`, or none when it runs past the image.
  [[nodiscard]] std::optional<std::string_view> name_at(std::uint64_t rva) const {
    if (!holds(rva, 1)) return std::nullopt;
    const char* start = reinterpret_cast<const char*>(base + rva);
    const void* end = std::memchr(start, '\0', static_cast<std::size_t>(size - rva));
    if (end == nullptr) return std::nullopt;
    return std::string_view(start, static_cast<const char*>(end) - start);
  }
};

// The headers of the image, or none when they are not those of this process's kind.
const IMAGE_NT_HEADERS* nt_headers(const Image& image) {
  const auto* dos = image.at<IMAGE_DOS_HEADER>(0);
  if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0) return nullptr;
  const auto* nt = image.at<IMAGE_NT_HEADERS>(static_cast<std::uint64_t>(dos->e_lfanew));
  if (nt == nullptr || nt->Signature != IMAGE_NT_SIGNATURE ||
      nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC) {
    return nullptr;
  }
  return nt;
}

// The machine that this process's own executable is built for: a DLL of another is not
// loaded into it.
WORD own_machine() {
  const auto* own = reinterpret_cast<const std::uint8_t*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(own);
  return reinterpret_cast<const IMAGE_NT_HEADERS*>(own + dos->e_lfanew)->FileHeader.Machine;
}

// A file cut short can still map, its missing part read as zeros; the section table says
// how long the whole file is.
std::optional<std::string> why_not_whole(const IMAGE_NT_HEADERS& nt, std::uint64_t file_size) {
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(&nt);
  for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i, ++section) {
    const std::uint64_t end = std::uint64_t{section->PointerToRawData} + section->SizeOfRawData;
    if (section->SizeOfRawData != 0 && end > file_size) {
      return "it is cut short: its sections need " + std::to_string(end) + " bytes, it has " +
             std::to_string(file_size);
    }
  }
  // The signature's place is a file offset, not an address in the image.
  const IMAGE_DATA_DIRECTORY& signature =
      nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
  const std::uint64_t end = std::uint64_t{signature.VirtualAddress} + signature.Size;
  if (signature.Size != 0 && end > file_size) {
    return "it is cut short: its signature needs " + std::to_string(end) + " bytes, it has " +
           std::to_string(file_size);
  }
  return std::nullopt;
}

// The names that the image exports with an address in it, or none when its export
// directory does not lie within the image.
std::optional<std::set<std::string_view, std::less<>>> exported_names(const Image& image,
                                                                      const IMAGE_NT_HEADERS& nt) {
  std::set<std::string_view, std::less<>> names;
  if (nt.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) return names;
  const IMAGE_DATA_DIRECTORY& entry = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (entry.Size == 0) return names;
  const auto* exports = image.at<IMAGE_EXPORT_DIRECTORY>(entry.VirtualAddress);
  if (exports == nullptr ||
      !image.holds(exports->AddressOfNames, std::uint64_t{exports->NumberOfNames} * 4) ||
      !image.holds(exports->AddressOfNameOrdinals, std::uint64_t{exports->NumberOfNames} * 2) ||
      !image.holds(exports->AddressOfFunctions, std::uint64_t{exports->NumberOfFunctions} * 4)) {
    return std::nullopt;
  }
  const auto* name_addresses = image.at<DWORD>(exports->AddressOfNames);
  const auto* ordinals = image.at<WORD>(exports->AddressOfNameOrdinals);
  const auto* functions = image.at<DWORD>(exports->AddressOfFunctions);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    const auto name = image.name_at(name_addresses[i]);
    if (!name) return std::nullopt;
    const WORD ordinal = ordinals[i];
    if (ordinal < exports->NumberOfFunctions && functions[ordinal] != 0 &&
        image.holds(functions[ordinal], 1)) {
      names.insert(*name);
    }
  }
  return names;
}

}  // namespace

std::optional<std::string> why_dll_does_not_load(const std::wstring& dll) {
  const auto file = platform::open_file(dll, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (!file) return "it cannot be opened: " + file.error().text();
  const auto file_size = platform::file_size(file->get());
  if (!file_size) return "its size cannot be read: " + file_size.error().text();
  // The system maps an image only when its headers and sections are consistent, as the
  // loader does before it runs any of it.
  const platform::unique_mapping mapping(
      CreateFileMappingW(file->get(), nullptr, PAGE_READONLY | SEC_IMAGE, 0, 0, nullptr));
  if (!mapping) return "it does not map as an image: " + platform::IoError::last().text();
  const platform::unique_view view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
  if (!view) return "it does not map as an image: " + platform::IoError::last().text();
  MEMORY_BASIC_INFORMATION region{};
  if (VirtualQuery(view.get(), &region, sizeof region) == 0) {
    return "its mapping cannot be examined: " + platform::IoError::last().text();
  }
  // The headers lie in the first region of the view; the section table then gives the
  // image's whole size.
  Image image{static_cast<const std::uint8_t*>(view.get()), region.RegionSize};
  const IMAGE_NT_HEADERS* nt = nt_headers(image);
  if (nt == nullptr) return "its headers are not those of an image for this system";
  image.size = nt->OptionalHeader.SizeOfImage;
  const auto sections = reinterpret_cast<const std::uint8_t*>(IMAGE_FIRST_SECTION(nt)) - image.base;
  if (!image.holds(static_cast<std::uint64_t>(sections),
                   std::uint64_t{nt->FileHeader.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER))) {
    return "its section table lies outside it";
  }
  if (nt->FileHeader.Machine != own_machine()) {
    return "it is built for another machine (" + std::to_string(nt->FileHeader.Machine) + ")";
  }
  if ((nt->FileHeader.Characteristics & IMAGE_FILE_DLL) == 0) return "it is not a DLL";
  if (auto why = why_not_whole(*nt, *file_size)) return why;
  const auto names = exported_names(image, *nt);
  if (!names) return "its table of exports lies outside it";
  for (const std::string_view wanted : kKitExports) {
    if (!names->contains(wanted)) return "it does not export " + std::string(wanted);
  }
  return std::nullopt;
}

}  // namespace korvex::app
