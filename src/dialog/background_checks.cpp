#include "dialog/background_checks.hpp"

#include <bcrypt.h>

#include <memory>
#include <string>

#include "dialog/offer_memory.hpp"
#include "dialog/signed_notes.hpp"
#include "platform/error_text.hpp"

namespace korvex::dialog {
namespace {

constexpr UINT kOfferMessage = WM_APP + 0x4B;  // lparam: a new PostedOffer, ours to delete

struct PostedOffer {
  app::UpdateCheck check;
  std::string notes;  // fetched on the worker, when the dialog is to show the signed notes
};
constexpr const wchar_t* kWindowClass = L"KorvexBackgroundChecks";

std::uint64_t random_draw() {
  std::uint64_t value = 0;
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof(value),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    // Without randomness the checks still come, only not spread out.
    value = GetTickCount64();
  }
  return value;
}

}  // namespace

std::chrono::milliseconds wait_before_check(const CheckSchedule& schedule, std::uint64_t random) {
  const auto jitter =
      static_cast<std::uint64_t>(std::max<std::int64_t>(schedule.jitter.count(), 0));
  const std::chrono::milliseconds extra(jitter == 0 ? 0
                                                    : static_cast<std::int64_t>(random % jitter));
  return schedule.interval + extra;
}

BackgroundChecks::BackgroundChecks(BackgroundRequest request) : request_(std::move(request)) {}

RefusalOr<std::unique_ptr<BackgroundChecks>> BackgroundChecks::start(BackgroundRequest request) {
  if (request.schedule.interval <= std::chrono::milliseconds(0)) {
    return refuse("The interval between background checks must be positive.");
  }
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return refuse("Cannot register the background checks' window class: " +
                  platform::windows_error_text(GetLastError()) + ".");
  }
  std::unique_ptr<BackgroundChecks> checks(new BackgroundChecks(std::move(request)));
  checks->window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    GetModuleHandleW(nullptr), checks.get());
  if (checks->window_ == nullptr) {
    return refuse("Cannot make the background checks' window: " +
                  platform::windows_error_text(GetLastError()) + ".");
  }
  SetWindowLongPtrW(checks->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(checks.get()));
  checks->worker_ = std::thread([raw = checks.get()] { raw->run(); });
  return checks;
}

BackgroundChecks::~BackgroundChecks() {
  {
    const std::lock_guard guard(lock_);
    stopping_ = true;
  }
  stop_asked_ = true;
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  if (window_ != nullptr) {
    // Offers posted but not yet delivered are dropped with their checks.
    MSG message;
    while (PeekMessageW(&message, window_, kOfferMessage, kOfferMessage, PM_REMOVE)) {
      delete reinterpret_cast<PostedOffer*>(message.lParam);
    }
    DestroyWindow(window_);
  }
}

void BackgroundChecks::run() {
  // The application's check, which stopping the schedule cancels too.
  app::UpdateCheckRequest check_request = request_.dialog.check;
  check_request.cancel = &stop_asked_;
  check_request.cancelled = [this] { return request_.dialog.check.cancel_asked(); };
  std::unique_lock guard(lock_);
  while (!stopping_) {
    const auto wait = wait_before_check(request_.schedule, random_draw());
    if (wake_.wait_for(guard, wait, [this] { return stopping_; })) break;
    guard.unlock();
    const auto check = app::check_for_update(check_request);
    bool offer = check && check->update_available() && check->release;
    if (offer) {
      const auto held = offer_held_back(request_.dialog.check.job_folder, check->release->version,
                                        unix_seconds_now());
      offer = held && !*held;
    }
    std::string notes;
    // The dialog shows the notes signed beside the feed, as run_update_dialog does; they
    // are fetched here, so that the UI thread never waits for the network.
    if (offer && !request_.on_update && request_.dialog.release_notes.empty()) {
      if (auto fetched = fetch_signed_notes(check_request, *check)) {
        notes = std::move(*fetched);
      }
    }
    guard.lock();
    if (offer && !stopping_) {
      auto* posted = new PostedOffer{*check, std::move(notes)};
      if (!PostMessageW(window_, kOfferMessage, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
    }
  }
}

LRESULT CALLBACK BackgroundChecks::window_procedure(HWND window, UINT message, WPARAM wparam,
                                                    LPARAM lparam) {
  if (message != kOfferMessage) return DefWindowProcW(window, message, wparam, lparam);
  const std::unique_ptr<PostedOffer> offer(reinterpret_cast<PostedOffer*>(lparam));
  auto* checks = reinterpret_cast<BackgroundChecks*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (checks == nullptr) return 0;
  if (checks->request_.on_update) {
    checks->request_.on_update(offer->check);
  } else if (offer->notes.empty()) {
    (void)offer_update(checks->request_.dialog, offer->check);
  } else {
    UpdateDialogRequest with_notes = checks->request_.dialog;
    with_notes.release_notes = std::move(offer->notes);
    (void)offer_update(with_notes, offer->check);
  }
  return 0;
}

}  // namespace korvex::dialog
