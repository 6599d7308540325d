// Putting the previous version back after the new one failed its health check.
#pragma once

#include <string>

#include "install/install_limits.hpp"
#include "errors/update_error.hpp"

namespace korvex {

// Renames the rollback copy over the target. Always returns the run's error:
// health_failed_rolled_back with `failure_message` when the previous version is back,
// rollback_failed naming the rollback path when it is not.
[[nodiscard]] UpdateError restore_previous_version(const std::string& failure_message,
                                                   const std::wstring& rollback,
                                                   const std::wstring& target,
                                                   const RetryLimits& retry);

}  // namespace korvex
