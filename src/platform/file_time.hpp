// When a file was last written, in the units of the system time, so that it can be
// compared with when a process was created.
#pragma once

#include <cstdint>
#include <string>

#include "platform/io_error.hpp"

namespace korvex::platform {

// The last write time of the file at `path` (of a link, the link's): 100 ns units since
// 1601-01-01 00:00:00 UTC, as system_time_ticks and process_creation_time count.
[[nodiscard]] IoResult<std::uint64_t> last_write_ticks(const std::wstring& path);

}  // namespace korvex::platform
