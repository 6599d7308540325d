// Waiting for the application's process to end before its executable is replaced.
#pragma once

#include <chrono>
#include <cstdint>

#include "errors/update_error.hpp"

namespace korvex {

// One wait of at most `timeout` for the process `process_id`; a process id that names no
// process any more counts as a process that has ended. The process is never terminated,
// signalled or inspected.
[[nodiscard]] Status wait_for_parent_exit(std::uint32_t process_id,
                                          std::chrono::milliseconds timeout);

}  // namespace korvex
