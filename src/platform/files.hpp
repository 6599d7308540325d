// File services over Windows: metadata, canonical paths, whole-file reads, streaming
// reads and writes, deletion and rename with replacement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/io_error.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::platform {

inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct FileMetadata {
  DWORD attributes = 0;
  DWORD reparse_tag = 0;
  std::uint64_t size = 0;

  [[nodiscard]] bool is_directory() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  // A symbolic link, junction or other name surrogate.
  [[nodiscard]] bool is_link() const {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           IsReparseTagNameSurrogate(reparse_tag) != 0;
  }
  // Neither a directory nor a link; other reparse points count as files.
  [[nodiscard]] bool is_regular_file() const { return !is_directory() && !is_link(); }
};

// Metadata with links followed.
[[nodiscard]] IoResult<FileMetadata> metadata(const std::wstring& path);
// Metadata of the path itself: a link or junction is examined as itself.
[[nodiscard]] IoResult<FileMetadata> link_metadata(const std::wstring& path);
// The metadata can be read, links followed; any error counts as not existing.
[[nodiscard]] bool exists(const std::wstring& path);

// The final path as Windows reports it, \\?\ prefix kept.
[[nodiscard]] IoResult<std::wstring> canonicalize(const std::wstring& path);

// The path of the running program, however long.
[[nodiscard]] IoResult<std::wstring> own_module_path();

// A path that a Windows call would cut short at an embedded NUL and so take for another
// file; every path service here refuses it with ERROR_INVALID_NAME instead.
[[nodiscard]] bool has_embedded_nul(const std::wstring& path);

// Whether a child process started with the handle among those it inherits may receive it.
enum class Inheritance { not_inheritable, inheritable };

// CreateFileW, returning the handle or the error; `flags` 0 is FILE_ATTRIBUTE_NORMAL.
[[nodiscard]] IoResult<unique_file> open_file(
    const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0,
    Inheritance inheritance = Inheritance::not_inheritable);

// One read of up to buffer.size() bytes; an interrupted read is repeated. 0 is the end.
[[nodiscard]] IoResult<std::size_t> read_some(HANDLE file, std::span<std::uint8_t> buffer);
// Fills the buffer, or fails with "failed to fill whole buffer" at the end of the file.
[[nodiscard]] IoResult<void> read_exact(HANDLE file, std::span<std::uint8_t> buffer);
// Writes every byte; a write that takes none fails with "failed to write whole buffer".
[[nodiscard]] IoResult<void> write_all(HANDLE file, std::span<const std::uint8_t> bytes);
[[nodiscard]] IoResult<void> flush(HANDLE file);
[[nodiscard]] IoResult<std::uint64_t> file_size(HANDLE file);

[[nodiscard]] IoResult<std::string> read_whole_file(const std::wstring& path);

// DeleteFileW; a read-only file refused with ERROR_ACCESS_DENIED is deleted through
// POSIX delete semantics where the system offers them.
[[nodiscard]] IoResult<void> delete_file(const std::wstring& path);

// CreateFileW refuses CREATE_ALWAYS over a hidden or system file with ERROR_ACCESS_DENIED
// (unless the new file asks for the same attributes) and write access to a read-only one,
// and a file renamed into place passes them on. A file left at `path` with any of them is
// therefore made a plain file before it is written again. Directories and links are left
// alone, and a failure here is left to the create that follows to report.
void clear_leftover_attributes(const std::wstring& path);

// MoveFileExW with MOVEFILE_REPLACE_EXISTING; a refusal with ERROR_ACCESS_DENIED is tried
// again as a POSIX rename where the system offers it.
[[nodiscard]] IoResult<void> rename_replace(const std::wstring& from, const std::wstring& to);

// MoveFileExW without MOVEFILE_REPLACE_EXISTING: fails with ERROR_ALREADY_EXISTS when
// anything is at `to`, and never replaces it.
[[nodiscard]] IoResult<void> rename_new(const std::wstring& from, const std::wstring& to);

// The temporary folder that GetTempPath2W reports where the system offers that function,
// else the one GetTempPathW reports; it ends in a separator.
[[nodiscard]] IoResult<std::wstring> temporary_folder();

// The error number of a read or write that the system reports as interrupted.
[[nodiscard]] bool is_interrupted(DWORD error);

}  // namespace korvex::platform
