// The update dialog behind the C interface of korvex_app.h, in korvex-app.dll beside the
// kit's own entry points (korvex_app_local.cpp, korvex_app_network.cpp). No exception and no C++
// type crosses it.
#include <windows.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "capi/internal/c_boundary.hpp"
#include "capi/korvex_app.h"
#include "dialog/update_dialog.hpp"
#include "platform/text.hpp"

namespace korvex::dialog {
namespace {

using app::channel_or_stable;
using app::failed;
using app::guarded;
using app::handed_out;
using app::network_settings;
using app::too_small;

// The numbers in korvex_app.h are the binary contract, so each outcome is mapped by name;
// reordering DialogOutcome then cannot change what a caller receives. With no default label, a
// compiler can warn about an enumerator left out here, and the return after the switch turns such
// a value into KORVEX_DIALOG_FAILED.
int outcome_code(DialogOutcome outcome) {
  switch (outcome) {
    case DialogOutcome::no_update: return KORVEX_DIALOG_NO_UPDATE;
    case DialogOutcome::held_back: return KORVEX_DIALOG_HELD_BACK;
    case DialogOutcome::no_desktop: return KORVEX_DIALOG_NO_DESKTOP;
    case DialogOutcome::skipped: return KORVEX_DIALOG_SKIPPED;
    case DialogOutcome::remind_later: return KORVEX_DIALOG_REMIND_LATER;
    case DialogOutcome::cancelled: return KORVEX_DIALOG_CANCELLED;
    case DialogOutcome::failed: return KORVEX_DIALOG_FAILED;
    case DialogOutcome::restart_now: return KORVEX_DIALOG_RESTART_NOW;
    case DialogOutcome::restart_at_exit: return KORVEX_DIALOG_RESTART_AT_EXIT;
    case DialogOutcome::metered_wait: return KORVEX_DIALOG_METERED_WAIT;
  }
  return KORVEX_DIALOG_FAILED;
}

// The hand-over that "When I close" put off, for korvex_hand_over_at_exit.
std::mutex pending_lock;
// Shared by the two entry points below and touched only under pending_lock. It holds at most one
// request, so a later one replaces an earlier one, and it lives in memory only: it is lost if the
// process ends before korvex_hand_over_at_exit is called.
std::optional<app::HandOverRequest> pending_hand_over;

}  // namespace
}  // namespace korvex::dialog

extern "C" {

int korvex_run_update_dialog(const korvex_update_dialog* dialog,
                             korvex_update_dialog_result* result, char** error) {
  using namespace korvex::dialog;
  // Done before any check can fail, so that after KORVEX_FAILED the caller can still pass the
  // struct to korvex_update_dialog_result_free. A struct that is too small is left untouched,
  // since these members may lie beyond its end.
  if (result != nullptr && !too_small(result)) {
    result->outcome = KORVEX_DIALOG_FAILED;
    result->version = result->error_line = result->job_file = nullptr;
    result->updater_process_id = 0;
  }
  return guarded(error, [&] {
    // The order matters: each pointer is tested before its size is read, and the check before its
    // network. A NULL result or network is accepted; one that is present but too small is refused.
    if (dialog == nullptr || too_small(dialog) || dialog->check == nullptr ||
        too_small(dialog->check) || (result != nullptr && too_small(result)) ||
        (dialog->check->network != nullptr && too_small(dialog->check->network))) {
      return failed(error,
                    "korvex_run_update_dialog: the dialog, its check, its network or the result "
                    "is NULL or too small.");
    }
    const korvex_update_check& check = *dialog->check;
    // The channel is not tested here because NULL is a valid value for it, meaning "stable".
    if (check.feed_url == nullptr || check.application_version == nullptr ||
        check.job_folder == nullptr) {
      return failed(error,
                    "korvex_run_update_dialog: the feed URL, the application's version and the "
                    "job folder must not be NULL.");
    }
    UpdateDialogRequest request;
    request.check = {.feed_url = check.feed_url,
                     .channel = channel_or_stable(check.channel),
                     .application_version = check.application_version,
                     .job_folder = check.job_folder,
                     .network = network_settings(check.network),
                     .retry_failed = check.retry_failed != 0};
    if (dialog->application_name != nullptr) {
      request.application_name = korvex::platform::widen(dialog->application_name);
    }
    if (dialog->release_notes != nullptr) request.release_notes = dialog->release_notes;
    // The match is exact: "de" selects German, while "fr" or "DE" leaves the request's default,
    // just as NULL does.
    if (dialog->language != nullptr) {
      const std::string_view language = dialog->language;
      if (language == "en") request.language = Language::english;
      if (language == "de") request.language = Language::german;
    }
    // Zero keeps the interval that UpdateDialogRequest starts with.
    if (dialog->remind_seconds != 0) {
      request.remind_interval = std::chrono::seconds(dialog->remind_seconds);
    }
    request.owner = static_cast<HWND>(dialog->owner);
    request.show_check_errors = dialog->quiet_check_errors == 0;

    UpdateDialogResult shown = run_update_dialog(request);
    // Stored before the test for a NULL result, so a caller that wants no details can still hand
    // over at exit. The lock is taken only once the dialog has returned.
    if (shown.outcome == DialogOutcome::restart_at_exit && shown.at_exit) {
      const std::lock_guard lock(pending_lock);
      pending_hand_over = std::move(shown.at_exit);
    }
    if (result == nullptr) return KORVEX_OK;
    result->outcome = outcome_code(shown.outcome);
    // The texts are filled independently; whatever the dialog did not produce stays NULL from the
    // reset above.
    if (shown.check && shown.check->release) {
      result->version = handed_out(shown.check->release->version);
    }
    if (shown.error) result->error_line = handed_out(shown.error->line());
    if (shown.handed_over) {
      result->job_file = handed_out(shown.handed_over->job_file);
      result->updater_process_id = shown.handed_over->updater_process_id;
    }
    return KORVEX_OK;
  });
}

void korvex_update_dialog_result_free(korvex_update_dialog_result* result) {
  if (result == nullptr || korvex::dialog::too_small(result)) return;
  korvex_free(result->version);
  korvex_free(result->error_line);
  korvex_free(result->job_file);
  // Clearing the pointers makes a second call harmless, as korvex_free accepts NULL. The struct
  // itself stays the caller's.
  result->version = result->error_line = result->job_file = nullptr;
}

int korvex_hand_over_at_exit(uint32_t* updater_process_id, char** error) {
  using namespace korvex::dialog;
  // KORVEX_OK with a process ID of 0 tells the caller that nothing was waiting.
  if (updater_process_id != nullptr) *updater_process_id = 0;
  return guarded(error, [&] {
    std::optional<korvex::app::HandOverRequest> request;
    {
      const std::lock_guard lock(pending_lock);
      // Taking and clearing in one step under the lock means that of two concurrent calls only one
      // gets the request. A plain move would leave the optional engaged. The request is gone even
      // if the hand-over below fails, so the next call finds nothing to do.
      request = std::exchange(pending_hand_over, std::nullopt);
    }
    if (!request) return KORVEX_OK;
    // Runs after the lock is released, so starting the updater does not block a thread that is
    // storing a request.
    const auto handed = hand_over_at_exit(*request);
    if (!handed) return failed(error, handed.error().line());
    if (updater_process_id != nullptr) *updater_process_id = handed->updater_process_id;
    return KORVEX_OK;
  });
}

}  // extern "C"
