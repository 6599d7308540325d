#include "platform/files.hpp"

#include <winsock2.h>

#include <algorithm>
#include <vector>

namespace korvex::platform {
namespace {

constexpr DWORD kChunk = 1u << 30;  // largest single ReadFile/WriteFile request

IoResult<FileMetadata> metadata_of(const std::wstring& path, DWORD extra_flags) {
  KORVEX_TRY_ASSIGN(const auto file, open_file(path, 0, kShareAll, OPEN_EXISTING,
                                               FILE_FLAG_BACKUP_SEMANTICS | extra_flags));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return unexpected(IoError::last());
  FileMetadata m;
  m.attributes = info.dwFileAttributes;
  m.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (m.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
      return unexpected(IoError::last());
    }
    m.reparse_tag = tag.ReparseTag;
  }
  return m;
}

// The information classes of POSIX deletion and rename (Windows 10 1809 on), by number:
// some SDK headers declare them only for newer targets, and some number them wrongly.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// The flag words that go with them, by number for the same reason.
// FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
// FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE: 0x1 | 0x2 | 0x10.
constexpr DWORD kPosixDeleteFlags = 0x13;
// FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS: 0x1 | 0x2.
constexpr DWORD kPosixRenameFlags = 0x3;
// Where the headers do declare the flags, the numbers must agree with them.
#if defined(FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE) && \
    defined(FILE_RENAME_FLAG_POSIX_SEMANTICS)
static_assert(kPosixDeleteFlags ==
              (FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
               FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE));
static_assert(kPosixRenameFlags ==
              (FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS));
#endif

// The fallbacks below use information classes that older systems, volumes without POSIX
// semantics and Wine refuse as unsupported; then the first call's error is the answer.
bool is_unsupported(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION;
}

}  // namespace

bool is_interrupted(DWORD error) { return error == WSAEINTR; }

bool has_embedded_nul(const std::wstring& path) { return path.find(L'\0') != std::wstring::npos; }

IoResult<unique_file> open_file(const std::wstring& path, DWORD access, DWORD share,
                                DWORD disposition, DWORD flags, Inheritance inheritance) {
  if (has_embedded_nul(path)) return unexpected(IoError::os(ERROR_INVALID_NAME));
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE h = CreateFileW(path.c_str(), access, share,
                         inheritance == Inheritance::inheritable ? &inheritable : nullptr,
                         disposition, flags == 0 ? FILE_ATTRIBUTE_NORMAL : flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return unexpected(IoError::last());
  return unique_file(h);
}

IoResult<FileMetadata> metadata(const std::wstring& path) { return metadata_of(path, 0); }

IoResult<FileMetadata> link_metadata(const std::wstring& path) {
  return metadata_of(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

bool exists(const std::wstring& path) { return metadata(path).has_value(); }

void clear_leftover_attributes(const std::wstring& path) {
  constexpr DWORD kLeftoverAttributes =
      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kLeftoverAttributes) == 0) return;
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return;
  (void)SetFileAttributesW(path.c_str(), attributes & ~kLeftoverAttributes);
}

IoResult<std::wstring> canonicalize(const std::wstring& path) {
  KORVEX_TRY_ASSIGN(const auto file,
                    open_file(path, 0, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFinalPathNameByHandleW(file.get(), out.data(), static_cast<DWORD>(out.size()), 0);
    if (n != 0 && n < out.size()) {
      out.resize(n);
      return out;
    }
    // A buffer too small is reported by the size needed (terminator included), or, by
    // some implementations, as ERROR_MORE_DATA.
    if (n == 0 && GetLastError() != ERROR_MORE_DATA) return unexpected(IoError::last());
    if (out.size() >= 0x8000) return unexpected(IoError::os(ERROR_MORE_DATA));
    out.resize(n > out.size() ? n : out.size() * 2);
  }
}

IoResult<std::wstring> own_module_path() {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetModuleFileNameW(nullptr, out.data(), static_cast<DWORD>(out.size()));
    if (n == 0) return unexpected(IoError::last());
    // A full buffer means the path may have been cut short: grow and ask again.
    if (n < out.size() && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      out.resize(n);
      return out;
    }
    if (out.size() >= 0x10000) return unexpected(IoError::os(ERROR_INSUFFICIENT_BUFFER));
    out.resize(out.size() * 2);
  }
}

IoResult<std::size_t> read_some(HANDLE file, std::span<std::uint8_t> buffer) {
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), kChunk));
  for (;;) {
    DWORD got = 0;
    if (ReadFile(file, buffer.data(), want, &got, nullptr)) return got;
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
    if (!is_interrupted(error)) return unexpected(IoError::os(error));
  }
}

IoResult<void> read_exact(HANDLE file, std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    KORVEX_TRY_ASSIGN(const std::size_t got, read_some(file, buffer));
    if (got == 0) return unexpected(IoError::short_read());
    buffer = buffer.subspan(got);
  }
  return {};
}

IoResult<void> write_all(HANDLE file, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kChunk));
    DWORD put = 0;
    if (!WriteFile(file, bytes.data(), want, &put, nullptr)) {
      const DWORD error = GetLastError();
      if (is_interrupted(error)) continue;
      return unexpected(IoError::os(error));
    }
    if (put == 0) return unexpected(IoError::short_write());
    bytes = bytes.subspan(put);
  }
  return {};
}

IoResult<void> flush(HANDLE file) {
  if (!FlushFileBuffers(file)) return unexpected(IoError::last());
  return {};
}

IoResult<std::uint64_t> file_size(HANDLE file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return unexpected(IoError::last());
  return static_cast<std::uint64_t>(size.QuadPart);
}

IoResult<std::string> read_whole_file(const std::wstring& path) {
  KORVEX_TRY_ASSIGN(const auto file, open_file(path, GENERIC_READ, kShareAll, OPEN_EXISTING));
  std::string bytes;
  if (auto size = file_size(file.get()); size && *size < (std::uint64_t{1} << 31)) {
    bytes.reserve(static_cast<std::size_t>(*size));
  }
  std::vector<std::uint8_t> chunk(8192);
  for (;;) {
    KORVEX_TRY_ASSIGN(const std::size_t got, read_some(file.get(), chunk));
    if (got == 0) return bytes;
    bytes.append(reinterpret_cast<const char*>(chunk.data()), got);
  }
}

IoResult<void> delete_file(const std::wstring& path) {
  if (has_embedded_nul(path)) return unexpected(IoError::os(ERROR_INVALID_NAME));
  if (DeleteFileW(path.c_str())) return {};
  const DWORD first = GetLastError();
  if (first != ERROR_ACCESS_DENIED) return unexpected(IoError::os(first));
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened, so it is never
  // removed as if it were a file.
  auto file = open_file(path, DELETE, kShareAll, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  if (!file) return unexpected(IoError::os(first));
  FILE_DISPOSITION_INFO_EX info{};
  info.Flags = kPosixDeleteFlags;
  if (SetFileInformationByHandle(file->get(), kFileDispositionInfoEx, &info, sizeof info))
    return {};
  const DWORD second = GetLastError();
  return unexpected(IoError::os(is_unsupported(second) ? first : second));
}

IoResult<void> rename_replace(const std::wstring& from, const std::wstring& to) {
  if (has_embedded_nul(from) || has_embedded_nul(to)) {
    return unexpected(IoError::os(ERROR_INVALID_NAME));
  }
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  const DWORD first = GetLastError();
  if (first != ERROR_ACCESS_DENIED) return unexpected(IoError::os(first));
  auto file = open_file(from, DELETE, kShareAll, OPEN_EXISTING,
                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
  if (!file) return unexpected(IoError::os(first));
  // FILE_RENAME_INFO ends in a variable-length name.
  const std::size_t name_bytes = to.size() * sizeof(wchar_t);
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = kPosixRenameFlags;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::copy_n(to.data(), to.size(), info->FileName);
  if (SetFileInformationByHandle(file->get(), kFileRenameInfoEx, info,
                                 static_cast<DWORD>(buffer.size()))) {
    return {};
  }
  const DWORD second = GetLastError();
  return unexpected(IoError::os(is_unsupported(second) ? first : second));
}

IoResult<void> rename_new(const std::wstring& from, const std::wstring& to) {
  if (has_embedded_nul(from) || has_embedded_nul(to)) {
    return unexpected(IoError::os(ERROR_INVALID_NAME));
  }
  if (MoveFileExW(from.c_str(), to.c_str(), 0)) return {};
  return unexpected(IoError::last());
}

IoResult<std::wstring> temporary_folder() {
  // GetTempPath2W, which gives processes running as SYSTEM a folder of their own, exists
  // only on newer systems (and not in Wine), so it is looked up rather than linked.
  using GetTempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  const auto get_temp_path_2 =
      kernel32 == nullptr ? nullptr
                          : reinterpret_cast<GetTempPath2>(
                                reinterpret_cast<void*>(GetProcAddress(kernel32, "GetTempPath2W")));
  std::wstring folder(MAX_PATH + 1, L'\0');
  const DWORD length = get_temp_path_2 != nullptr
                           ? get_temp_path_2(static_cast<DWORD>(folder.size()), folder.data())
                           : GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  if (length == 0) return unexpected(IoError::last());
  folder.resize(length);
  return folder;
}

}  // namespace korvex::platform
