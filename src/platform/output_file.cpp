#include "platform/output_file.hpp"

#include <cstdint>
#include <utility>

#include "platform/clock.hpp"
#include "platform/private_file.hpp"
#include "platform/text.hpp"

namespace korvex::platform {

IoResult<void> write_output_file(const std::wstring& path, std::string_view bytes,
                                 Existing existing, Access access) {
  // Only the file created here is deleted on a failure, never one that held the name before.
  KORVEX_TRY_ASSIGN(auto pending, PendingOutputFile::create(path, access));
  KORVEX_TRY(write_all(pending.handle(), bytes_of(bytes)));
  KORVEX_TRY(pending.finish());
  return pending.commit(existing);
}

PendingOutputFile::PendingOutputFile(std::wstring path, std::wstring temporary, unique_file file)
    : path_(std::move(path)), temporary_(std::move(temporary)), file_(std::move(file)) {}

// The moved-from object owns nothing: its destructor must not delete the file.
PendingOutputFile::PendingOutputFile(PendingOutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::exchange(other.temporary_, {})),
      file_(std::move(other.file_)) {}

IoResult<PendingOutputFile> PendingOutputFile::create(std::wstring path, Access access) {
  std::wstring temporary = path + L".tmp-" + unique_name_stamp();
  KORVEX_TRY_ASSIGN(auto file, access == Access::owner_only
                                   ? create_private_file(temporary)
                                   : open_file(temporary, GENERIC_WRITE, 0, CREATE_NEW));
  return PendingOutputFile(std::move(path), std::move(temporary), std::move(file));
}

PendingOutputFile::~PendingOutputFile() {
  file_.reset();
  if (!temporary_.empty()) (void)delete_file(temporary_);
}

IoResult<void> PendingOutputFile::finish() {
  if (auto flushed = flush(file_.get()); !flushed) return flushed;
  file_.reset();
  return {};
}

IoResult<void> PendingOutputFile::commit(Existing existing) {
  file_.reset();
  const auto renamed = existing == Existing::replace ? rename_replace(temporary_, path_)
                                                     : rename_new(temporary_, path_);
  if (renamed) temporary_.clear();
  return renamed;
}

IoResult<void> replace_output_file_patiently(const std::wstring& path, std::string_view bytes,
                                             std::chrono::milliseconds patience) {
  const auto start = MonotonicClock::now();
  for (;;) {
    auto written = write_output_file(path, bytes, Existing::replace);
    const bool held = !written && (written.error() == IoError::os(ERROR_ACCESS_DENIED) ||
                                   written.error() == IoError::os(ERROR_SHARING_VIOLATION));
    if (!held || MonotonicClock::now() - start >= patience) return written;
    pause_for(std::chrono::milliseconds(20));
  }
}

}  // namespace korvex::platform
