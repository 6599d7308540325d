// The shipped programs and DLL take the system DLLs they import from System32 alone: the
// flag in their load configuration read back from the built files, and, where the loader
// honours it, a DLL of the same name planted beside a copy of each that is never loaded.
#include "platform/system32_dependents.hpp"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.hpp"
#include "support/portable_executable.hpp"
#include "support/printing.hpp"
#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

using test::PortableExecutable;
using test::utf8;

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
