// Time: the precise system time in generated file names, the monotonic clock of the
// time limits, and pauses.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace korvex::platform {

using MonotonicClock = std::chrono::steady_clock;

// The precise system time, the one reading of it: 100 ns units since 1601-01-01 00:00:00
// UTC, as FILETIME and GetProcessTimes count.
[[nodiscard]] std::uint64_t system_time_ticks();

// Nanoseconds since 1970-01-01 00:00:00 UTC of the precise system time; 0 before 1970.
[[nodiscard]] std::uint64_t system_time_nanoseconds();

// The same, in decimal.
[[nodiscard]] std::wstring system_time_nanoseconds_text();

// The system time in UTC as "YYYY-MM-DDTHH:MM:SSZ".
[[nodiscard]] std::string utc_time_text();

// "{process id}-{nanoseconds}", the unique part of generated file names.
[[nodiscard]] std::wstring unique_name_stamp();

// Blocks the calling thread.
void pause_for(std::chrono::milliseconds duration);

}  // namespace korvex::platform
