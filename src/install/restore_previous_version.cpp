#include "install/restore_previous_version.hpp"

#include "install/rename_with_retries.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

namespace korvex {
namespace {

// Why the rollback copy could not be put back; none when it was.
std::optional<std::string> put_back(const std::wstring& rollback, const std::wstring& target,
                                    const RetryLimits& retry) {
  const auto found = platform::metadata(rollback);
  if (!found || !found->is_regular_file()) return "rollback copy is missing";
  if (auto renamed = rename_with_retries(rollback, target, retry); !renamed) {
    return renamed.error().text();
  }
  return std::nullopt;
}

}  // namespace

UpdateError restore_previous_version(const std::string& failure_message,
                                     const std::wstring& rollback, const std::wstring& target,
                                     const RetryLimits& retry) {
  const auto restore_error = put_back(rollback, target, retry);
  if (!restore_error) return restored_after(failure_message);
  return {StatusCode::rollback_failed,
          "The new version failed its health check; the previous version remains at " +
              platform::narrow_lossy(rollback) + ". Restore failed: " + *restore_error};
}

UpdateError restored_after(const std::string& failure_message) {
  return {StatusCode::health_failed_rolled_back, std::string(kRestoredText) + failure_message};
}

}  // namespace korvex
