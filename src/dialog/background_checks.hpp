// Checks for an update in the background: on a worker thread, on a schedule (by default
// once a day, each wait lengthened by a random jitter so that installations do not all ask
// at the same moment), with the offer delivered on the application's UI thread, to its
// callback or as the update dialog. Nothing is delivered when there is no update, or
// while the user's skip or reminder holds the release back.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "dialog/update_dialog.hpp"
#include "errors/refusal.hpp"
#include "online/check_for_update.hpp"

namespace korvex::dialog {

struct CheckSchedule {
  std::chrono::milliseconds interval = std::chrono::hours(24);
  // Each wait is the interval and a random part of this, so that checks spread out.
  std::chrono::milliseconds jitter = std::chrono::hours(1);
};

// The wait before a check: interval + (random mod jitter); `random` is a draw of the
// system's random number generator.
[[nodiscard]] std::chrono::milliseconds wait_before_check(const CheckSchedule& schedule,
                                                          std::uint64_t random);

struct BackgroundRequest {
  UpdateDialogRequest dialog;  // the check, and the dialog's texts when it is shown
  CheckSchedule schedule = {};
  // Called on the UI thread with a release that is offered and not held back. When it
  // is empty, the update dialog is shown there instead (offer_update), with the notes
  // signed beside the feed when `dialog.release_notes` is empty (signed_notes.hpp).
  std::function<void(const app::UpdateCheck&)> on_update = nullptr;
};

class BackgroundChecks {
 public:
  // Starts the schedule from the calling thread, which must be the application's UI
  // thread and pump its messages: the offer is delivered there, through a message-only
  // window of its own. The first check comes after one wait.
  [[nodiscard]] static RefusalOr<std::unique_ptr<BackgroundChecks>> start(
      BackgroundRequest request);

  BackgroundChecks(const BackgroundChecks&) = delete;
  BackgroundChecks& operator=(const BackgroundChecks&) = delete;
  // Stops the schedule: a check under way, or its fetch of the notes, is cancelled and
  // ends within 50 ms of the network's waiting, and nothing is delivered afterwards. On the
  // thread that started it.
  ~BackgroundChecks();

 private:
  explicit BackgroundChecks(BackgroundRequest request);
  void run();
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  BackgroundRequest request_;
  HWND window_ = nullptr;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  // stopping_, for the check under way, which asks it without the lock.
  std::atomic<bool> stop_asked_{false};
  std::thread worker_;
};

}  // namespace korvex::dialog
