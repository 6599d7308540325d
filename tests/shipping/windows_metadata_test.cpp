// The version resource and the application manifest of the built programs and DLLs, read
// back as Windows reads them: GetFileVersionInfoW and VerQueryValueW, the RT_MANIFEST
// resource, and the activation context that Windows makes from that manifest.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cwchar>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/unique_handle.hpp"
#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

using test::utf8;

struct MetadataFile {
  const wchar_t* name;  // the file's name in the build folder
  const wchar_t* description;
  const wchar_t* product;
  bool is_dll;
};

#include "windows_metadata_files.inc"

// The files that are shipped; each that the build made must carry the metadata.
constexpr const wchar_t* kShippedFiles[] = {L"Korvex-Updater.exe", L"korvex-release.exe",
                                            L"korvex-app.dll"};
constexpr const wchar_t* kAlwaysBuilt[] = {L"Korvex-Updater.exe", L"korvex-release.exe"};

// Windows 10 and Windows 11 share this supportedOS identifier.
constexpr GUID kWindows10 = {
    0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
constexpr const wchar_t* kWindowsSettings2016 =
    L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";

// The compatibility information of an activation context as Windows 10 1903 and later (and
// Wine) return it: each element ends with MaxVersionTested, which older SDK headers, such as
// mingw-w64's, lack from COMPATIBILITY_CONTEXT_ELEMENT.
struct CompatibilityElement {
  GUID id;
  ACTCTX_COMPATIBILITY_ELEMENT_TYPE type;
  ULONGLONG max_version_tested;
};
struct CompatibilityInformation {
  DWORD count;
  CompatibilityElement elements[8];
};

using platform::unique_module;

struct ActivationContextTraits {
  using pointer = HANDLE;
  static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(pointer h) noexcept { ReleaseActCtx(h); }
};
using unique_activation_context = platform::UniqueHandle<ActivationContextTraits>;

// A program's manifest is resource 1, which process creation reads; a DLL's is resource 2,
// which the loader reads for the DLL itself.
WORD manifest_id(const MetadataFile& file) { return file.is_dll ? 2 : 1; }

bool is_listed(std::wstring_view name) {
  return std::ranges::any_of(kMetadataFiles, [&](const MetadataFile& f) { return f.name == name; });
}

TEST(WindowsMetadata, EveryShippedFileOfTheBuildCarriesIt) {
  for (const wchar_t* name : kAlwaysBuilt) {
    EXPECT_TRUE(test::file_exists(test::built_program(name))) << utf8(name);
  }
  for (const wchar_t* name : kShippedFiles) {
    if (!test::file_exists(test::built_program(name))) continue;
    EXPECT_TRUE(is_listed(name)) << utf8(name) << " is built without korvex_windows_metadata";
  }
}

void PrintTo(const MetadataFile& file, std::ostream* out) { *out << utf8(file.name); }

class WindowsMetadata : public testing::TestWithParam<MetadataFile> {};

// The file's own name and the project's version.
TEST_P(WindowsMetadata, VersionResourceNamesFileAndVersion) {
  const MetadataFile& file = GetParam();
  const std::wstring path = test::built_program(file.name);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_NE(size, 0u) << "no version resource in " << utf8(path) << ": error " << GetLastError();
  std::vector<std::byte> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", &value, &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  const DWORD high = (kProjectVersionParts[0] << 16) | kProjectVersionParts[1];
  const DWORD low = kProjectVersionParts[2] << 16;
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, high);
  EXPECT_EQ(fixed->dwFileVersionLS, low);
  EXPECT_EQ(fixed->dwProductVersionMS, high);
  EXPECT_EQ(fixed->dwProductVersionLS, low);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(file.is_dll ? VFT_DLL : VFT_APP));

  // U.S. English in UTF-16, the block that the strings are looked up in.
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length));
  ASSERT_GE(length, 2 * sizeof(WORD));
  const auto* translation = static_cast<const WORD*>(value);
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 1200);

  const std::pair<const wchar_t*, std::wstring> strings[] = {
      {L"CompanyName", kCompanyName},    {L"FileDescription", file.description},
      {L"FileVersion", kProjectVersion}, {L"OriginalFilename", file.name},
      {L"ProductName", file.product},    {L"ProductVersion", kProjectVersion},
  };
  for (const auto& [name, expected] : strings) {
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    value = nullptr;
    ASSERT_TRUE(VerQueryValueW(data.data(), query.c_str(), &value, &length)) << utf8(name);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), expected) << utf8(name);
  }
}

BOOL CALLBACK collect_id(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR ids) {
  // Resource names that are numbers come as pointers whose high bits are zero.
  reinterpret_cast<std::vector<ULONG_PTR>*>(ids)->push_back(reinterpret_cast<ULONG_PTR>(name));
  return TRUE;
}

// asInvoker, supported on Windows 10 and 11, longPathAware.
TEST_P(WindowsMetadata, ManifestAsInvokerWithLongPaths) {
  const MetadataFile& file = GetParam();
  const std::wstring path = test::built_program(file.name);
  const WORD id = manifest_id(file);

  // The file holds one manifest, under the number that its kind of file is read by.
  {
    const unique_module image(LoadLibraryExW(
        path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_TRUE(image) << utf8(path) << ": error " << GetLastError();
    std::vector<ULONG_PTR> ids;
    EnumResourceNamesW(image.get(), RT_MANIFEST, collect_id, reinterpret_cast<LONG_PTR>(&ids));
    EXPECT_EQ(ids, std::vector<ULONG_PTR>{id});
  }

  // What Windows makes of it: the activation context built from that resource.
  ACTCTXW request{};
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = path.c_str();
  request.lpResourceName = MAKEINTRESOURCEW(id);
  const unique_activation_context context(CreateActCtxW(&request));
  ASSERT_TRUE(context) << "Windows refuses the manifest of " << utf8(path) << ": error "
                       << GetLastError();

  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION run_level{};
  SIZE_T written = 0;
  ASSERT_TRUE(QueryActCtxW(0, context.get(), nullptr, RunlevelInformationInActivationContext,
                           &run_level, sizeof run_level, &written));
  EXPECT_EQ(run_level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
  EXPECT_EQ(run_level.UiAccess, 0u);

  CompatibilityInformation compatibility{};
  ASSERT_TRUE(QueryActCtxW(0, context.get(), nullptr, CompatibilityInformationInActivationContext,
                           &compatibility, sizeof compatibility, &written));
  ASSERT_LE(compatibility.count, std::size(compatibility.elements));
  ASSERT_EQ(written, offsetof(CompatibilityInformation, elements) +
                         compatibility.count * sizeof(CompatibilityElement))
      << "not the layout of the compatibility information";
  std::vector<GUID> operating_systems;
  for (DWORD i = 0; i < compatibility.count; ++i) {
    if (compatibility.elements[i].type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS) {
      operating_systems.push_back(compatibility.elements[i].id);
    }
  }
  ASSERT_EQ(operating_systems.size(), 1u);
  EXPECT_TRUE(IsEqualGUID(operating_systems[0], kWindows10));

  wchar_t long_paths[16] = {};
  ASSERT_TRUE(QueryActCtxSettingsW(0, context.get(), kWindowsSettings2016, L"longPathAware",
                                   long_paths, std::size(long_paths), &written))
      << "error " << GetLastError();
  EXPECT_EQ(std::wstring(long_paths), L"true");

  // A DLL's manifest is in force when it loads: one that Windows refused would fail the load.
  if (file.is_dll) {
    const unique_module loaded(LoadLibraryW(path.c_str()));
    EXPECT_TRUE(loaded) << utf8(path) << ": error " << GetLastError();
  }
}

// The manifest's text, as the resource holds it.
std::string manifest_text(const MetadataFile& file) {
  const std::wstring path = test::built_program(file.name);
  const unique_module image(LoadLibraryExW(
      path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!image) return {};
  const HRSRC found = FindResourceW(image.get(), MAKEINTRESOURCEW(manifest_id(file)), RT_MANIFEST);
  if (found == nullptr) return {};
  const HGLOBAL loaded = LoadResource(image.get(), found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return {};
  return std::string(static_cast<const char*>(bytes), SizeofResource(image.get(), found));
}

// The first element inside <assembly ...>, as "<name attributes/>" or "<name attributes>";
// spaces and comments before it are passed over.
std::string first_element_of_assembly(const std::string& manifest) {
  std::size_t at = manifest.find("<assembly ");
  if (at == std::string::npos) return {};
  at = manifest.find('>', at);
  if (at == std::string::npos) return {};
  for (++at; at < manifest.size();) {
    if (std::isspace(static_cast<unsigned char>(manifest[at])) != 0) {
      ++at;
    } else if (manifest.compare(at, 4, "<!--") == 0) {
      const std::size_t end = manifest.find("-->", at);
      if (end == std::string::npos) return {};
      at = end + 3;
    } else {
      break;
    }
  }
  const std::size_t end = manifest.find('>', at);
  if (end == std::string::npos) return {};
  return manifest.substr(at, end + 1 - at);
}

// The value of `name="..."` in an element's text, or none.
std::optional<std::string> attribute(const std::string& element, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const std::size_t at = element.find(key);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t begin = at + key.size();
  const std::size_t end = element.find('"', begin);
  if (end == std::string::npos) return std::nullopt;
  return element.substr(begin, end - begin);
}

// The manifest names the file first: its assemblyIdentity, which the documentation
// requires as the first element of the assembly, for the project version and amd64.
TEST_P(WindowsMetadata, ManifestBeginsWithItsIdentity) {
  const MetadataFile& file = GetParam();
  const std::string manifest = manifest_text(file);
  ASSERT_FALSE(manifest.empty()) << "no manifest in " << utf8(file.name);
  const std::string element = first_element_of_assembly(manifest);
  ASSERT_TRUE(element.starts_with("<assemblyIdentity ")) << element;
  EXPECT_TRUE(element.ends_with("/>")) << element;
  const std::string version = std::to_string(kProjectVersionParts[0]) + "." +
                              std::to_string(kProjectVersionParts[1]) + "." +
                              std::to_string(kProjectVersionParts[2]) + ".0";
  // Named after the file, so that no two of the project's assemblies share a name.
  const std::string file_name = utf8(file.name);
  const std::string assembly_name = "Korvex." + file_name.substr(0, file_name.rfind('.'));
  const std::pair<const char*, std::string> expected[] = {
      {"type", "win32"},
      {"name", assembly_name},
      {"version", version},
      {"processorArchitecture", "amd64"},
  };
  for (const auto& [name, value] : expected) {
    EXPECT_EQ(attribute(element, name), std::optional<std::string>(value)) << name;
  }
  EXPECT_EQ(manifest.find("<assemblyIdentity"), manifest.rfind("<assemblyIdentity"))
      << "a second identity";
}

std::string test_name(const testing::TestParamInfo<MetadataFile>& info) {
  std::string name = utf8(info.param.name);
  std::ranges::replace_if(
      name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(BuiltFiles, WindowsMetadata, testing::ValuesIn(kMetadataFiles), test_name);

}  // namespace
}  // namespace korvex
