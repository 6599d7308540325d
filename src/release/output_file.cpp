#include "release/internal/output_file.hpp"

#include <cstdint>

#include "platform/clock.hpp"
#include "platform/private_file.hpp"

namespace korvex::release {
namespace {

platform::IoResult<void> write_and_flush(HANDLE file, std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (auto written = platform::write_all(file, {data, bytes.size()}); !written) return written;
  return platform::flush(file);
}

}  // namespace

platform::IoResult<void> write_output_file(const std::wstring& path, std::string_view bytes,
                                           Existing existing, Access access) {
  const std::wstring temporary = path + L".tmp-" + platform::unique_name_stamp();
  platform::IoResult<void> done;
  {
    auto file = access == Access::owner_only
                    ? platform::create_private_file(temporary)
                    : platform::open_file(temporary, GENERIC_WRITE, 0, CREATE_NEW);
    if (!file) return unexpected(file.error());
    done = write_and_flush(file->get(), bytes);
  }
  if (done) {
    done = existing == Existing::replace ? platform::rename_replace(temporary, path)
                                         : platform::rename_new(temporary, path);
  }
  // Only the file created above is deleted, never one that held the name before.
  if (!done) (void)platform::delete_file(temporary);
  return done;
}

}  // namespace korvex::release
