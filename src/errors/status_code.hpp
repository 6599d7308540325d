// The status codes that the updater records in update-result.json and prints before its
// messages, in one list that every layer reads them from.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace korvex {

enum class StatusCode {
  installed,
  invalid_job,
  invalid_manifest,
  invalid_key,
  verification_failed,
  artifact_unavailable,
  artifact_mismatch,
  parent_wait_failed,
  parent_still_running,
  install_failed,
  backup_blocked,
  health_failed,
  health_failed_rolled_back,
  rollback_failed,
};

// Every status code once; a code added to the enum must join this list, or the size check
// below fails the build.
inline constexpr std::array kStatusCodes{
    StatusCode::installed,
    StatusCode::invalid_job,
    StatusCode::invalid_manifest,
    StatusCode::invalid_key,
    StatusCode::verification_failed,
    StatusCode::artifact_unavailable,
    StatusCode::artifact_mismatch,
    StatusCode::parent_wait_failed,
    StatusCode::parent_still_running,
    StatusCode::install_failed,
    StatusCode::backup_blocked,
    StatusCode::health_failed,
    StatusCode::health_failed_rolled_back,
    StatusCode::rollback_failed,
};
static_assert(kStatusCodes.size() == static_cast<std::size_t>(StatusCode::rollback_failed) + 1);

// The snake_case word written as `code` in update-result.json and printed before the message.
[[nodiscard]] std::string_view status_code_text(StatusCode code) noexcept;

// The code whose word is exactly `text`; none for any other text.
[[nodiscard]] std::optional<StatusCode> status_code_named(std::string_view text) noexcept;

}  // namespace korvex
