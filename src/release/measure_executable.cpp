#include "release/internal/measure_executable.hpp"

#include "platform/files.hpp"
#include "release/internal/site_command_support.hpp"
#include "verify/check_staged_executable.hpp"

namespace korvex::release {

RefusalOr<void> measure(const std::wstring& exe, Manifest& m) {
  auto file = platform::open_file(exe, GENERIC_READ, platform::kShareAll, OPEN_EXISTING);
  if (!file) return refuse("cannot read " + shown(exe) + ": " + file.error().text());
  const auto size = platform::file_size(file->get());
  if (!size) return refuse("cannot read " + shown(exe) + ": " + size.error().text());
  auto digest = read_sha256_hex(file->get());
  if (!digest) return refuse("cannot read " + shown(exe) + ": " + digest.error().text());
  m.size = *size;
  m.sha256 = std::move(*digest);
  return {};
}

}  // namespace korvex::release
