// The time limits of the installation stages. The stages take them as parameters so that
// tests can shorten them; the updater passes the values below.
#pragma once

#include <chrono>

namespace korvex {

// A rename in the installation folder that Windows refuses while another process still
// holds the file is tried again for a while.
struct RetryLimits {
  std::chrono::milliseconds window;  // on the monotonic clock, from just before the first try
  std::chrono::milliseconds pause;   // between two tries
};

// Once the self-test's job has been ended, its processes are awaited for a while: they end
// asynchronously, and one still ending may hold Korvex.exe when the restore renames it.
struct JobEndLimits {
  std::chrono::milliseconds longest_wait;  // on the monotonic clock, from the end of the job
  std::chrono::milliseconds pause;         // between two looks at the job
};

inline constexpr JobEndLimits kSelfTestJobEnd{.longest_wait = std::chrono::seconds(10),
                                              .pause = std::chrono::milliseconds(20)};

struct InstallLimits {
  RetryLimits rename;                        // replacement and restore
  std::chrono::milliseconds health_timeout;  // on the monotonic clock, from the self-test's start
  std::chrono::milliseconds health_poll;
  JobEndLimits self_test_job_end = kSelfTestJobEnd;
};

// One single wait for the application's process to end.
inline constexpr std::chrono::milliseconds kParentWaitTimeout{300000};

inline constexpr InstallLimits kInstallLimits{
    .rename = {.window = std::chrono::seconds(30), .pause = std::chrono::milliseconds(500)},
    .health_timeout = std::chrono::seconds(180),
    .health_poll = std::chrono::milliseconds(250),
};

}  // namespace korvex
