#include "support/executable_copies.hpp"

#include <windows.h>

#include <cstring>
#include <gtest/gtest.h>
#include <variant>
#include <vector>

#include "support/windows_test_support.hpp"

namespace korvex::test {
namespace {

void put_u16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
  put_u16(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
  put_u16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

std::uint32_t u32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

DWORD most_significant(const platform::FileVersion& v) { return MAKELONG(v[1], v[0]); }
DWORD least_significant(const platform::FileVersion& v) { return MAKELONG(v[3], v[2]); }

// VS_VERSIONINFO with its fixed part and no children: wLength, wValueLength, wType, the key
// "VS_VERSION_INFO" and its terminator, padding to 32 bits, then VS_FIXEDFILEINFO.
std::vector<std::uint8_t> version_info(const platform::VersionResource& resource) {
  const std::wstring_view key = L"VS_VERSION_INFO";
  const std::size_t header = 3 * sizeof(WORD) + (key.size() + 1) * sizeof(wchar_t);
  const std::size_t value_at = (header + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> info(value_at + sizeof(VS_FIXEDFILEINFO));
  const WORD words[] = {static_cast<WORD>(info.size()), sizeof(VS_FIXEDFILEINFO), 0};
  std::memcpy(info.data(), words, sizeof words);
  std::memcpy(info.data() + sizeof words, key.data(), key.size() * sizeof(wchar_t));
  VS_FIXEDFILEINFO fixed{};
  fixed.dwSignature = 0xFEEF04BD;
  fixed.dwStrucVersion = 0x00010000;
  fixed.dwFileVersionMS = most_significant(resource.file);
  fixed.dwFileVersionLS = least_significant(resource.file);
  fixed.dwProductVersionMS = most_significant(resource.product);
  fixed.dwProductVersionLS = least_significant(resource.product);
  fixed.dwFileOS = VOS_NT_WINDOWS32;
  fixed.dwFileType = VFT_APP;
  std::memcpy(info.data() + value_at, &fixed, sizeof fixed);
  return info;
}

}  // namespace

void copy_with_version_resource(const std::wstring& from, const std::wstring& to,
                                std::optional<platform::VersionResource> resource) {
  copy_file(from, to);
  HANDLE update = BeginUpdateResourceW(to.c_str(), TRUE);
  ASSERT_NE(update, nullptr) << "BeginUpdateResourceW: " << GetLastError();
  if (resource) {
    std::vector<std::uint8_t> info = version_info(*resource);
    ASSERT_TRUE(UpdateResourceW(
        update, MAKEINTRESOURCEW(16) /* RT_VERSION */, MAKEINTRESOURCEW(VS_VERSION_INFO),
        MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), info.data(), static_cast<DWORD>(info.size())))
        << "UpdateResourceW: " << GetLastError();
  }
  ASSERT_TRUE(EndUpdateResourceW(update, FALSE)) << "EndUpdateResourceW: " << GetLastError();
}

namespace {

// One resource of a module, its identifiers kept as text or as a number.
struct Resource {
  std::variant<std::wstring, WORD> type;
  std::variant<std::wstring, WORD> name;
  WORD language = 0;
  std::string bytes;
};

std::variant<std::wstring, WORD> identifier(LPCWSTR id) {
  if (IS_INTRESOURCE(id)) return static_cast<WORD>(reinterpret_cast<ULONG_PTR>(id));
  return std::wstring(id);
}

LPCWSTR as_identifier(const std::variant<std::wstring, WORD>& id) {
  if (const auto* number = std::get_if<WORD>(&id)) return MAKEINTRESOURCEW(*number);
  return std::get<std::wstring>(id).c_str();
}

struct Listing {
  HMODULE module;
  std::vector<Resource> found;
};

BOOL CALLBACK list_language(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language,
                            LONG_PTR listing) {
  auto& list = *reinterpret_cast<Listing*>(listing);
  const HRSRC found = FindResourceExW(module, type, name, language);
  const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (data == nullptr) return FALSE;
  list.found.push_back(
      {identifier(type), identifier(name), language,
       std::string(static_cast<const char*>(data), SizeofResource(module, found))});
  return TRUE;
}

BOOL CALLBACK list_name(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR listing) {
  return EnumResourceLanguagesW(module, type, name, list_language, listing);
}

BOOL CALLBACK list_type(HMODULE module, LPWSTR type, LONG_PTR listing) {
  return EnumResourceNamesW(module, type, list_name, listing);
}

}  // namespace

void copy_with_data_resource(const std::wstring& from, const std::wstring& to, const wchar_t* name,
                             std::optional<std::string_view> bytes) {
  copy_file(from, to);
  // Every resource is written anew: Wine 8 does not delete one that UpdateResourceW is
  // given no data for.
  Listing listing{LoadLibraryExW(from.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), {}};
  ASSERT_NE(listing.module, nullptr) << "LoadLibraryExW: " << GetLastError();
  const BOOL listed =
      EnumResourceTypesW(listing.module, list_type, reinterpret_cast<LONG_PTR>(&listing));
  FreeLibrary(listing.module);
  ASSERT_TRUE(listed) << "EnumResourceTypesW: " << GetLastError();
  const auto named = [&](const Resource& resource) {
    const auto* type = std::get_if<WORD>(&resource.type);
    const auto* text = std::get_if<std::wstring>(&resource.name);
    return type && *type == reinterpret_cast<ULONG_PTR>(RT_RCDATA) && text && *text == name;
  };
  std::optional<WORD> language;
  std::erase_if(listing.found, [&](const Resource& resource) {
    if (named(resource)) language = resource.language;
    return named(resource);
  });
  if (bytes) {
    listing.found.push_back(
        {static_cast<WORD>(reinterpret_cast<ULONG_PTR>(RT_RCDATA)), std::wstring(name),
         language.value_or(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)), std::string(*bytes)});
  }
  HANDLE update = BeginUpdateResourceW(to.c_str(), TRUE);
  ASSERT_NE(update, nullptr) << "BeginUpdateResourceW: " << GetLastError();
  for (Resource& resource : listing.found) {
    ASSERT_TRUE(UpdateResourceW(update, as_identifier(resource.type), as_identifier(resource.name),
                                resource.language, resource.bytes.data(),
                                static_cast<DWORD>(resource.bytes.size())))
        << "UpdateResourceW: " << GetLastError();
  }
  ASSERT_TRUE(EndUpdateResourceW(update, FALSE)) << "EndUpdateResourceW: " << GetLastError();
}

void copy_with_certificate_table(const std::wstring& from, const std::wstring& to,
                                 const CertificateTable& table) {
  auto bytes = read_file(from);
  ASSERT_TRUE(bytes.has_value());
  const std::size_t pe = u32(*bytes, offsetof(IMAGE_DOS_HEADER, e_lfanew));
  const std::size_t optional = pe + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
  ASSERT_EQ(bytes->at(optional), static_cast<char>(IMAGE_NT_OPTIONAL_HDR64_MAGIC & 0xFF));
  const std::size_t entry = optional + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) +
                            IMAGE_DIRECTORY_ENTRY_SECURITY * sizeof(IMAGE_DATA_DIRECTORY);
  // A certificate table starts on eight bytes.
  bytes->resize((bytes->size() + 7) & ~std::size_t{7}, '\0');
  const auto appended_at = static_cast<std::uint32_t>(bytes->size());
  *bytes += table.bytes;
  put_u32(*bytes, entry, table.offset.value_or(appended_at));
  put_u32(*bytes, entry + sizeof(DWORD),
          table.size.value_or(static_cast<std::uint32_t>(table.bytes.size())));
  write_file(to, *bytes);
}

std::string certificate(std::uint16_t certificate_type, std::string_view content) {
  std::string bytes(8, '\0');
  put_u32(bytes, 0, static_cast<std::uint32_t>(8 + content.size()));
  put_u16(bytes, 4, 0x0200);  // WIN_CERT_REVISION_2_0
  put_u16(bytes, 6, certificate_type);
  bytes += content;
  bytes.resize((bytes.size() + 7) & ~std::size_t{7}, '\0');
  return bytes;
}

}  // namespace korvex::test
