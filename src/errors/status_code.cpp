#include "errors/status_code.hpp"

namespace korvex {

std::string_view status_code_text(StatusCode code) noexcept {
  switch (code) {
    case StatusCode::installed: return "installed";
    case StatusCode::invalid_job: return "invalid_job";
    case StatusCode::invalid_manifest: return "invalid_manifest";
    case StatusCode::invalid_key: return "invalid_key";
    case StatusCode::verification_failed: return "verification_failed";
    case StatusCode::artifact_unavailable: return "artifact_unavailable";
    case StatusCode::artifact_mismatch: return "artifact_mismatch";
    case StatusCode::parent_wait_failed: return "parent_wait_failed";
    case StatusCode::parent_still_running: return "parent_still_running";
    case StatusCode::install_failed: return "install_failed";
    case StatusCode::backup_blocked: return "backup_blocked";
    case StatusCode::health_failed: return "health_failed";
    case StatusCode::health_failed_rolled_back: return "health_failed_rolled_back";
    case StatusCode::rollback_failed: return "rollback_failed";
  }
  return "unknown";
}

std::optional<StatusCode> status_code_named(std::string_view text) noexcept {
  for (const StatusCode code : kStatusCodes) {
    if (status_code_text(code) == text) return code;
  }
  return std::nullopt;
}

}  // namespace korvex
