#include "platform/clock.hpp"

#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace korvex::platform {

namespace {

constexpr std::uint64_t kTicksFrom1601To1970 = 116444736000000000ull;
constexpr std::uint64_t kNanosecondsPerTick = 100;

}  // namespace

std::uint64_t system_time_ticks() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
}

std::uint64_t system_time_nanoseconds() {
  const std::uint64_t ticks = system_time_ticks();
  if (ticks < kTicksFrom1601To1970) return 0;
  return (ticks - kTicksFrom1601To1970) * kNanosecondsPerTick;
}

std::wstring system_time_nanoseconds_text() {
  const std::uint64_t ticks = system_time_ticks();
  if (ticks < kTicksFrom1601To1970) return L"0";
  // The system time counts in units of 100 ns: appending "00" to the tick count is the
  // exact multiplication, whatever its size.
  const std::uint64_t since_1970 = ticks - kTicksFrom1601To1970;
  if (since_1970 == 0) return L"0";
  return std::to_wstring(since_1970) + L"00";
}

std::string utc_time_text() {
  const std::uint64_t ticks = system_time_ticks();
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME now{};
  FileTimeToSystemTime(&time, &now);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", unsigned{now.wYear},
                unsigned{now.wMonth}, unsigned{now.wDay}, unsigned{now.wHour},
                unsigned{now.wMinute}, unsigned{now.wSecond});
  return text;
}

std::wstring unique_name_stamp() {
  return std::to_wstring(GetCurrentProcessId()) + L"-" + system_time_nanoseconds_text();
}

void pause_for(std::chrono::milliseconds duration) { Sleep(static_cast<DWORD>(duration.count())); }

}  // namespace korvex::platform
