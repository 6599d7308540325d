// The update dialog costs an application nothing until it is shown: no program or DLL of
// the kit names comctl32 among its imports, not even one that links the dialog; the dialog
// loads it itself when it is first shown (the window tests see that).
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "support/windows_test_support.hpp"

namespace korvex::dialog {
namespace {

// The DLL names of a PE file's import and delay-import directories, lower-cased; empty
// with the test failed when the file is not a 64-bit PE file.
std::vector<std::string> imported_dlls(const std::wstring& path) {
  const auto bytes = test::read_file(path);
  if (!bytes || bytes->size() < sizeof(IMAGE_DOS_HEADER)) {
    ADD_FAILURE() << "cannot read " << test::utf8(path);
    return {};
  }
  const std::string& file = *bytes;
  const auto at = [&](std::size_t offset, std::size_t size) -> const char* {
    return offset + size <= file.size() ? file.data() + offset : nullptr;
  };
  IMAGE_DOS_HEADER dos{};
  std::memcpy(&dos, file.data(), sizeof(dos));
  IMAGE_NT_HEADERS64 nt{};
  const char* nt_bytes = at(static_cast<std::size_t>(dos.e_lfanew), sizeof(nt));
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || nt_bytes == nullptr) {
    ADD_FAILURE() << test::utf8(path) << " is not a PE file";
    return {};
  }
  std::memcpy(&nt, nt_bytes, sizeof(nt));
  if (nt.Signature != IMAGE_NT_SIGNATURE ||
      nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    ADD_FAILURE() << test::utf8(path) << " is not a 64-bit PE file";
    return {};
  }
  const std::size_t sections_at = static_cast<std::size_t>(dos.e_lfanew) +
                                  offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                  nt.FileHeader.SizeOfOptionalHeader;
  std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const char* section =
        at(sections_at + i * sizeof(IMAGE_SECTION_HEADER), sizeof(IMAGE_SECTION_HEADER));
    if (section == nullptr) return {};
    std::memcpy(&sections[i], section, sizeof(IMAGE_SECTION_HEADER));
  }
  const auto file_offset = [&](DWORD rva) -> std::optional<std::size_t> {
    for (const auto& s : sections) {
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData) {
        return rva - s.VirtualAddress + s.PointerToRawData;
      }
    }
    return std::nullopt;
  };
  const auto name_at = [&](DWORD rva) {
    std::string name;
    for (auto offset = file_offset(rva); offset && *offset < file.size() && file[*offset] != 0;
         ++*offset) {
      name += static_cast<char>(tolower(static_cast<unsigned char>(file[*offset])));
    }
    return name;
  };
  std::vector<std::string> names;
  const auto& imports = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto offset = file_offset(imports.VirtualAddress); offset && imports.Size != 0;
       *offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR entry{};
    const char* bytes_at = at(*offset, sizeof(entry));
    if (bytes_at == nullptr) break;
    std::memcpy(&entry, bytes_at, sizeof(entry));
    if (entry.Name == 0) break;
    names.push_back(name_at(entry.Name));
  }
  const auto& delayed = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
  for (auto offset = file_offset(delayed.VirtualAddress); offset && delayed.Size != 0;
       *offset += sizeof(IMAGE_DELAYLOAD_DESCRIPTOR)) {
    IMAGE_DELAYLOAD_DESCRIPTOR entry{};
    const char* bytes_at = at(*offset, sizeof(entry));
    if (bytes_at == nullptr) break;
    std::memcpy(&entry, bytes_at, sizeof(entry));
    if (entry.DllNameRVA == 0) break;
    names.push_back(name_at(entry.DllNameRVA));
  }
  return names;
}

TEST(DialogImports, NoProgramOrDllOfTheKitImportsComctl32) {
  for (const wchar_t* file :
       {L"korvex-test-app-1.exe", L"korvex-app.dll", L"korvex-dialog-test-app.exe"}) {
    SCOPED_TRACE(test::utf8(file));
    const auto names = imported_dlls(test::built_program(file));
    // The reader works: every one of them imports kernel32.
    EXPECT_NE(std::find(names.begin(), names.end(), "kernel32.dll"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "comctl32.dll"), names.end());
  }
}

}  // namespace
}  // namespace korvex::dialog
