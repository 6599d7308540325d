// Writing a whole file so that no half-written file ever carries its name: the release
// tool's outputs, an application's update job and health report.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace korvex::platform {

enum class Existing { replace, refuse };
// Who may open the file: whoever its folder lets in, or the current user (and SYSTEM)
// alone, for a private key.
enum class Access { inherited, owner_only };

// Writes `bytes` to a new temporary file beside `path` ("{path}.tmp-{pid}-{ns}"), flushes
// and closes it, then renames it to `path`: replacing a file there, or with
// Existing::refuse failing with ERROR_ALREADY_EXISTS and leaving it alone. On every
// failure the temporary file is deleted again. The temporary file is created with the access
// list that `access` asks for, and the rename keeps it.
[[nodiscard]] IoResult<void> write_output_file(const std::wstring& path, std::string_view bytes,
                                               Existing existing,
                                               Access access = Access::inherited);

// A file written under a temporary name beside its final path ("{path}.tmp-{pid}-{ns}",
// created new) and renamed into place by commit(), for output too large to hold in memory
// or that must be checked before it takes its name. Until then it is deleted when the
// object goes. The temporary file is created with the access list that `access` asks for.
class PendingOutputFile {
 public:
  [[nodiscard]] static IoResult<PendingOutputFile> create(std::wstring path,
                                                          Access access = Access::inherited);

  PendingOutputFile(PendingOutputFile&& other) noexcept;
  PendingOutputFile& operator=(PendingOutputFile&&) = delete;
  PendingOutputFile(const PendingOutputFile&) = delete;
  PendingOutputFile& operator=(const PendingOutputFile&) = delete;
  ~PendingOutputFile();

  // Open for writing until finish().
  [[nodiscard]] HANDLE handle() const { return file_.get(); }
  [[nodiscard]] const std::wstring& temporary_path() const { return temporary_; }
  // Flushes and closes the temporary file, so that it can be read back and renamed.
  [[nodiscard]] IoResult<void> finish();
  // Renames the finished file to its path, replacing a file there or, with
  // Existing::refuse, failing with ERROR_ALREADY_EXISTS.
  [[nodiscard]] IoResult<void> commit(Existing existing);

 private:
  PendingOutputFile(std::wstring path, std::wstring temporary, unique_file file);

  std::wstring path_;
  std::wstring temporary_;  // empty once renamed into place
  unique_file file_;
};

// write_output_file replacing what is at `path`, tried again every 20 ms for up to
// `patience` while the rename is refused with ERROR_ACCESS_DENIED or
// ERROR_SHARING_VIOLATION: Windows without POSIX renames, and Wine, refuse to rename over a
// file that another process has open, and a reader of a small record holds it for a moment.
[[nodiscard]] IoResult<void> replace_output_file_patiently(const std::wstring& path,
                                                           std::string_view bytes,
                                                           std::chrono::milliseconds patience);

}  // namespace korvex::platform
