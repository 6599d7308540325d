// Putting the previous version back after the new one failed its health check.
#pragma once

#include <string>
#include <string_view>

#include "errors/update_error.hpp"
#include "install/install_limits.hpp"

namespace korvex {

// Renames the rollback copy over the target. Always returns the run's error:
// health_failed_rolled_back with `failure_message` when the previous version is back,
// rollback_failed naming the rollback path when it is not.
[[nodiscard]] UpdateError restore_previous_version(const std::string& failure_message,
                                                   const std::wstring& rollback,
                                                   const std::wstring& target,
                                                   const RetryLimits& retry);

// The beginning of the message of health_failed_rolled_back; the health check's own
// message follows.
inline constexpr std::string_view kRestoredText =
    "The new version failed its health check; the previous version was restored: ";

// The run's error once the previous version is back in place after the new one failed its
// health check with `failure_message`: health_failed_rolled_back.
[[nodiscard]] UpdateError restored_after(const std::string& failure_message);

}  // namespace korvex
