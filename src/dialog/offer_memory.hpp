// What the user answered to an offer, kept in the application's job folder so that it holds
// across starts: the one release that they skipped (a newer one is offered again), and
// the time before which they asked not to be reminded.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "errors/refusal.hpp"

namespace korvex::dialog {

// In the job folder, each one line of text.
inline constexpr std::wstring_view kSkippedReleaseName = L"update-skipped-version.txt";
inline constexpr std::wstring_view kRemindAfterName = L"update-remind-after.txt";

// The version that the user skipped; none when they skipped none or the file holds
// anything but a version.
[[nodiscard]] RefusalOr<std::optional<std::string>> skipped_release(std::string_view job_folder);
[[nodiscard]] RefusalOr<void> record_skipped_release(std::string_view job_folder,
                                                     std::string_view version);

// Seconds since 1970 (UTC) before which no offer is shown; none when no reminder waits.
[[nodiscard]] RefusalOr<std::optional<std::uint64_t>> remind_after(std::string_view job_folder);
[[nodiscard]] RefusalOr<void> record_remind_after(std::string_view job_folder,
                                                  std::uint64_t unix_seconds);
// Ends a wait, once the user installed or was offered a release again.
[[nodiscard]] RefusalOr<void> forget_reminder(std::string_view job_folder);

// Now, in seconds since 1970 (UTC).
[[nodiscard]] std::uint64_t unix_seconds_now();

// Whether an offer of `version` is held back at `now`: it is the skipped release, or a
// reminder waits.
[[nodiscard]] RefusalOr<bool> offer_held_back(std::string_view job_folder, std::string_view version,
                                              std::uint64_t now);

}  // namespace korvex::dialog
