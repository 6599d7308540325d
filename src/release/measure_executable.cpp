#include "release/internal/measure_executable.hpp"

#include "platform/files.hpp"
#include "release/internal/site_command_support.hpp"
#include "verify/check_staged_executable.hpp"

namespace korvex::release {

RefusalOr<void> measure(const std::wstring& exe, Manifest& m) {
  const auto cannot_read = [&] { return refuse_with("cannot read " + shown(exe) + ": "); };
  KORVEX_TRY_ASSIGN_WITH(const platform::unique_file file,
                         platform::open_file(exe, GENERIC_READ, platform::kShareAll, OPEN_EXISTING),
                         cannot_read());
  KORVEX_TRY_ASSIGN_WITH(m.size, platform::file_size(file.get()), cannot_read());
  KORVEX_TRY_ASSIGN_WITH(m.sha256, read_sha256_hex(file.get()), cannot_read());
  return {};
}

}  // namespace korvex::release
