// The headers of a built PE32+ file read from its bytes, for the tests that check what the
// shipped programs and DLLs import and how they are laid out.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::test {

// A `T` copied from `bytes` at `offset`; none when it does not fit.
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
  explicit PortableExecutable(std::string_view bytes);

  [[nodiscard]] bool valid() const { return headers_.has_value(); }

  [[nodiscard]] IMAGE_DATA_DIRECTORY directory(int entry) const {
    return headers_->OptionalHeader.DataDirectory[entry];
  }

  // The file offset of a relative virtual address, through the section that holds it.
  [[nodiscard]] std::optional<std::size_t> offset_of(DWORD rva) const;

  template <typename T>
  [[nodiscard]] std::optional<T> at(std::size_t offset) const {
    return read_at<T>(bytes_, offset);
  }

  template <typename T>
  [[nodiscard]] std::optional<T> at_rva(DWORD rva) const {
    const auto offset = offset_of(rva);
    return offset ? at<T>(*offset) : std::nullopt;
  }

  [[nodiscard]] std::string text_at_rva(DWORD rva) const;

  // The names of the DLLs in the import directory, in lower case.
  [[nodiscard]] std::vector<std::string> imported_dlls() const;
  // The names of the DLLs in the delay-import directory, in lower case.
  [[nodiscard]] std::vector<std::string> delay_imported_dlls() const;

 private:
  std::string_view bytes_;
  std::optional<IMAGE_NT_HEADERS64> headers_;
  std::vector<IMAGE_SECTION_HEADER> sections_;
};

}  // namespace korvex::test
