// The shipped programs and DLL take the system DLLs they import from System32 alone: the
// flag in their load configuration read back from the built files, and, where the loader
// honours it, a DLL of the same name planted beside a copy of each that is never loaded.
#include "platform/system32_dependents.hpp"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.hpp"
#include "platform/text.hpp"
#include "support/printing.hpp"
#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

using test::utf8;

template <typename T>
std::optional<T> read_at(std::string_view bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// The headers of a PE32+ file, read from its bytes (which the caller keeps) as the loader
// would map them.
class PortableExecutable {
 public:
  explicit PortableExecutable(std::string_view bytes) : bytes_(bytes) {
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

  [[nodiscard]] bool valid() const { return headers_.has_value(); }

  [[nodiscard]] IMAGE_DATA_DIRECTORY directory(int entry) const {
    return headers_->OptionalHeader.DataDirectory[entry];
  }

  // The file offset of a relative virtual address, through the section that holds it.
  [[nodiscard]] std::optional<std::size_t> offset_of(DWORD rva) const {
    for (const IMAGE_SECTION_HEADER& section : sections_) {
      const DWORD size = std::max(section.Misc.VirtualSize, section.SizeOfRawData);
      if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size) {
        return section.PointerToRawData + (rva - section.VirtualAddress);
      }
    }
    return std::nullopt;
  }

  template <typename T>
  [[nodiscard]] std::optional<T> at(std::size_t offset) const {
    return read_at<T>(bytes_, offset);
  }

  template <typename T>
  [[nodiscard]] std::optional<T> at_rva(DWORD rva) const {
    const auto offset = offset_of(rva);
    return offset ? at<T>(*offset) : std::nullopt;
  }

  [[nodiscard]] std::string text_at_rva(DWORD rva) const {
    const auto offset = offset_of(rva);
    if (!offset || *offset >= bytes_.size()) return {};
    const std::size_t end = bytes_.find('\0', *offset);
    return std::string(bytes_.substr(
        *offset, end == std::string_view::npos ? std::string_view::npos : end - *offset));
  }

  // The names of the DLLs in the import directory, in lower case.
  [[nodiscard]] std::vector<std::string> imported_dlls() const {
    std::vector<std::string> names;
    const IMAGE_DATA_DIRECTORY imports = directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    for (DWORD at = imports.VirtualAddress; imports.VirtualAddress != 0;
         at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
      const auto descriptor = at_rva<IMAGE_IMPORT_DESCRIPTOR>(at);
      if (!descriptor || descriptor->Name == 0) break;
      std::string name = text_at_rva(descriptor->Name);
      for (char& c : name) c = static_cast<char>(platform::ascii_lower(static_cast<wchar_t>(c)));
      names.push_back(std::move(name));
    }
    return names;
  }

 private:
  std::string_view bytes_;
  std::optional<IMAGE_NT_HEADERS64> headers_;
  std::vector<IMAGE_SECTION_HEADER> sections_;
};

// The offset of DependentLoadFlags in IMAGE_LOAD_CONFIG_DIRECTORY64.
constexpr std::size_t kDependentLoadFlagsOffset = 0x4e;

struct ShippedFile {
  const wchar_t* name;
  std::vector<std::string> system_dlls;  // that it imports and that are no KnownDLLs
};

const std::vector<ShippedFile>& shipped_files() {
  static const std::vector<ShippedFile> files{
      {L"Korvex-Updater.exe", {"bcrypt.dll"}},
      {L"korvex-release.exe", {"bcrypt.dll", "version.dll"}},
      {L"korvex-app.dll", {"winhttp.dll"}},
  };
  return files;
}

TEST(ShippedFiles, LoadWhatTheyImportFromSystem32Alone) {
  for (const ShippedFile& file : shipped_files()) {
    SCOPED_TRACE(utf8(file.name));
    const auto bytes = test::read_file(test::built_program(file.name));
    ASSERT_TRUE(bytes.has_value());
    const PortableExecutable image(*bytes);
    ASSERT_TRUE(image.valid());

    const std::vector<std::string> imported = image.imported_dlls();
    for (const std::string& dll : file.system_dlls) {
      EXPECT_NE(std::find(imported.begin(), imported.end(), dll), imported.end())
          << dll << " is among the imports, so the flag is what keeps it from the file's folder";
    }

    const IMAGE_DATA_DIRECTORY load_config = image.directory(IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG);
    ASSERT_NE(load_config.VirtualAddress, 0u) << "no load configuration directory";
    const auto size = image.at_rva<std::uint32_t>(load_config.VirtualAddress);
    ASSERT_TRUE(size.has_value());
    ASSERT_GE(*size, kDependentLoadFlagsOffset + sizeof(std::uint16_t))
        << "the directory ends before DependentLoadFlags";
    const auto flags = image.at_rva<std::uint16_t>(load_config.VirtualAddress +
                                                   static_cast<DWORD>(kDependentLoadFlagsOffset));
    ASSERT_TRUE(flags.has_value());
    EXPECT_EQ(*flags, platform::kDependentLoadFlags) << "LOAD_LIBRARY_SEARCH_SYSTEM32";
    EXPECT_EQ(platform::kDependentLoadFlags, LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
}

// A copy of each shipped file with the planted DLL beside it under every name above: a
// program that took one would fail to start, a DLL that took one would fail to load.
TEST(ShippedFiles, IgnoreASystemDllPlantedBesideThem) {
  if (test::running_under_wine()) {
    GTEST_SKIP() << "Wine loads its builtin bcrypt.dll, VERSION.dll and WINHTTP.dll whatever "
                    "lies beside the program, so a planted DLL is never taken here; "
                    "LoadWhatTheyImportFromSystem32Alone reads the flag from the files instead";
  }
  test::TempFolder folder;
  const auto planted = test::read_file(test::built_program(L"korvex_planted_dll.dll"));
  ASSERT_TRUE(planted.has_value());
  for (const char* name : {"bcrypt.dll", "VERSION.dll", "WINHTTP.dll"}) {
    test::write_file(folder / platform::widen(name), *planted);
  }
  // The planted DLL fails whatever loads it, as a program or DLL that took it would.
  const std::wstring loader = folder / L"korvex-test-load-dll.exe";
  ASSERT_TRUE(
      CopyFileW(test::built_program(L"korvex-test-load-dll.exe").c_str(), loader.c_str(), TRUE));
  EXPECT_NE(test::run_program(loader, {folder / L"VERSION.dll"}).exit_code, 0u)
      << "the planted DLL refuses to load";

  for (const ShippedFile& file : shipped_files()) {
    SCOPED_TRACE(utf8(file.name));
    const std::wstring copy = folder / file.name;
    ASSERT_TRUE(CopyFileW(test::built_program(file.name).c_str(), copy.c_str(), TRUE));
    const std::wstring_view name(file.name);
    if (name.ends_with(L".dll")) {
      const auto loaded = test::run_program(loader, {copy});
      EXPECT_EQ(loaded.exit_code, 0u) << loaded.standard_error;
      continue;
    }
    // Both programs print their usage and exit with 2 when given nothing to do.
    const auto run = test::run_program(copy, {});
    EXPECT_EQ(run.exit_code, 2u) << run.standard_error;
  }
}

}  // namespace
}  // namespace korvex
