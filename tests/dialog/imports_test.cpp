// The update dialog costs an application nothing until it is shown: no program or DLL of
// the kit names comctl32 among its imports, not even one that links the dialog; the dialog
// loads it itself when it is first shown (the window tests see that).
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/portable_executable.hpp"
#include "support/windows_test_support.hpp"

namespace korvex::dialog {
namespace {

// The DLL names of a PE file's import and delay-import directories, lower-cased.
std::vector<std::string> imported_dlls(const std::wstring& path) {
  const auto bytes = test::read_file(path);
  if (!bytes) {
    ADD_FAILURE() << "cannot read " << test::utf8(path);
    return {};
  }
  const test::PortableExecutable image(*bytes);
  if (!image.valid()) {
    ADD_FAILURE() << test::utf8(path) << " is not a 64-bit PE file";
    return {};
  }
  std::vector<std::string> names = image.imported_dlls();
  const std::vector<std::string> delayed = image.delay_imported_dlls();
  names.insert(names.end(), delayed.begin(), delayed.end());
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
