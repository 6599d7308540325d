// The update as the application's user sees it: the offer of a release with its notes
// (Install and restart, Remind me later, Skip this version), the download's progress with
// Cancel, an error in one sentence with the kit's line under "Details", and the restart
// (now, or when the application closes). It checks, downloads and hands over through the
// kit (src/app) as it is, and decides nothing about what may be installed.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dialog/dialog_texts.hpp"
#include "errors/refusal.hpp"
#include "handover/hand_over.hpp"
#include "online/check_for_update.hpp"

namespace korvex::dialog {

inline constexpr std::chrono::seconds kDefaultRemindInterval = std::chrono::hours(24);

struct UpdateDialogRequest {
  std::wstring application_name = L"Korvex";
  // The feed, channel, running version, job folder and network, as check_for_update
  // takes them; download and hand-over use the same.
  app::UpdateCheckRequest check;
  // The release's notes (UTF-8, plain or the Markdown of release_notes.hpp), shown with
  // the offer. Empty: run_update_dialog shows the notes published beside the feed when
  // the feed's signed statement names them (signed_notes.hpp), and none otherwise.
  std::string release_notes;
  Language language = Language::user_default;
  // How long "Remind me later" holds offers back.
  std::chrono::seconds remind_interval = kDefaultRemindInterval;
  HWND owner = nullptr;
  // Whether a check that fails is shown as an error; a check in the background is quiet.
  bool show_check_errors = true;
  // Whether the connection costs by the byte, when the application decides that itself;
  // empty: the Windows network cost API (network_cost.hpp). On a metered connection the
  // dialog asks before it downloads.
  std::function<std::optional<bool>()> connection_metered = nullptr;
};

enum class DialogOutcome {
  no_update,        // the feed offers nothing newer: nothing was shown
  held_back,        // the release was skipped, or a reminder waits: nothing was shown
  no_desktop,       // no one to show it to (a service, a self-test): nothing was shown
  skipped,          // "Skip this version", recorded in the job folder
  remind_later,     // "Remind me later" or Escape, recorded in the job folder
  cancelled,        // the download was cancelled; its partial file is resumed next time
  failed,           // shown as an error
  restart_now,      // handed over: the application exits now
  restart_at_exit,  // call hand_over_at_exit when the application closes
  metered_wait,     // the user chose to wait for a network that does not cost by the byte
};

struct UpdateDialogResult {
  DialogOutcome outcome = DialogOutcome::no_update;
  std::optional<app::UpdateCheck> check;
  std::optional<app::HandedOver> handed_over;   // with restart_now
  std::optional<app::HandOverRequest> at_exit;  // with restart_at_exit
  std::optional<Refusal> error;                 // with failed
};

// check_for_update, then offer_update when a release is offered and not held back.
[[nodiscard]] UpdateDialogResult run_update_dialog(const UpdateDialogRequest& request);

// The dialog for a release that a check found (`check.update_available()`), whether held
// back or not: the offer, then the download, then the restart.
[[nodiscard]] UpdateDialogResult offer_update(const UpdateDialogRequest& request,
                                              const app::UpdateCheck& check);

// The hand-over that "When I close Korvex" put off, as the application closes.
[[nodiscard]] RefusalOr<app::HandedOver> hand_over_at_exit(const app::HandOverRequest& request);

// "12.5 MB", "830 KB", "97 bytes".
[[nodiscard]] std::wstring byte_count_text(std::uint64_t bytes);

// The ids of the dialog's own buttons, which a test presses with TDM_CLICK_BUTTON.
inline constexpr int kInstallButton = 1001;
inline constexpr int kRemindButton = 1002;
inline constexpr int kSkipButton = 1003;
inline constexpr int kRestartNowButton = 1004;
inline constexpr int kRestartAtExitButton = 1005;
inline constexpr int kMeteredDownloadButton = 1006;
inline constexpr int kMeteredWaitButton = 1007;

}  // namespace korvex::dialog
