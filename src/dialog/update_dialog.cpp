#include "dialog/update_dialog.hpp"

#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "dialog/error_sentence.hpp"
#include "dialog/network_cost.hpp"
#include "dialog/offer_memory.hpp"
#include "dialog/release_notes.hpp"
#include "dialog/signed_notes.hpp"
#include "dialog/task_dialog.hpp"
#include "online/download_release.hpp"
#include "platform/text.hpp"

namespace korvex::dialog {
namespace {

// What on_timer answers when the download ended by itself.
constexpr int kDownloadEnded = 1100;

struct Words {
  Language language;
  std::wstring app;
  std::wstring new_version;
  std::wstring running;

  [[nodiscard]] std::wstring operator()(Text id) const {
    return fill(text(language, id), {{L"app", app}, {L"new", new_version}, {L"running", running}});
  }
};

Words words_for(const UpdateDialogRequest& request, const app::UpdateCheck& check) {
  return {request.language, request.application_name,
          platform::widen(check.release ? check.release->version : std::string()),
          platform::widen(request.check.application_version)};
}

UpdateDialogResult failed(const UpdateDialogRequest& request, const Words& words, Refusal error,
                          std::optional<app::UpdateCheck> check) {
  DialogPage page;
  page.owner = request.owner;
  page.title = words(Text::window_title);
  page.instruction = words(Text::error_instruction);
  page.content = words(error_sentence(error));
  page.expanded = platform::widen(error.line());
  // The line is the kit's own text, not markup: a "<" in it must not start a link.
  for (wchar_t& c : page.expanded) {
    if (c == L'<') c = L'\u2039';
  }
  page.expand_label = words(Text::error_details_show);
  page.collapse_label = words(Text::error_details_hide);
  page.close_button = true;
  (void)show_page(page);
  UpdateDialogResult result;
  result.outcome = DialogOutcome::failed;
  result.check = std::move(check);
  result.error = std::move(error);
  return result;
}

struct Download {
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
  std::atomic<std::uint64_t> rate{0};
  std::atomic<bool> cancel{false};
  std::atomic<bool> ended{false};
  std::optional<RefusalOr<std::string>> result;  // set before `ended`
};

std::wstring progress_text(const Words& words, const Download& download) {
  const std::uint64_t total = download.total.load();
  if (total == 0) return words(Text::progress_starting);
  return fill(text(words.language, Text::progress_content),
              {{L"done", byte_count_text(download.done.load())},
               {L"total", byte_count_text(total)},
               {L"rate", byte_count_text(download.rate.load())}});
}

// Downloads on a worker thread while the progress page shows what arrived; Cancel stops
// the download within a read and keeps its partial file for the next Install.
UpdateDialogResult download_and_restart(const UpdateDialogRequest& request, const Words& words,
                                        const app::UpdateCheck& check) {
  const std::optional<bool> metered =
      request.connection_metered ? request.connection_metered() : connection_metered();
  if (metered.value_or(false)) {
    DialogPage ask;
    ask.owner = request.owner;
    ask.title = words(Text::window_title);
    ask.instruction = words(Text::metered_instruction);
    ask.content = fill(text(words.language, Text::metered_content),
                       {{L"size", byte_count_text(check.release->size)}});
    ask.buttons = {{kMeteredDownloadButton, words(Text::metered_download)},
                   {kMeteredWaitButton, words(Text::metered_wait)}};
    // Enter waits: nothing that costs money happens without a deliberate choice.
    ask.default_button = kMeteredWaitButton;
    const auto answer = show_page(ask);
    if (!answer) return failed(request, words, answer.error(), check);
    if (*answer != kMeteredDownloadButton) {
      UpdateDialogResult result;
      result.outcome = DialogOutcome::metered_wait;
      result.check = check;
      return result;
    }
  }
  Download download;
  app::DownloadRequest fetch;
  fetch.envelope_text = check.envelope_text;
  fetch.channel = request.check.channel;
  fetch.job_folder = request.check.job_folder;
  fetch.network = request.check.network;
  fetch.cancel = &download.cancel;
  fetch.progress = [&download](const net::DownloadProgress& progress) {
    download.done = progress.bytes_done;
    download.total = progress.bytes_total;
    download.rate = static_cast<std::uint64_t>(progress.bytes_per_second);
  };
  std::thread worker([&download, &fetch] {
    download.result = app::download_release(fetch);
    download.ended.store(true, std::memory_order_release);
  });

  DialogPage page;
  page.owner = request.owner;
  page.title = words(Text::window_title);
  page.instruction = words(Text::progress_instruction);
  page.content = words(Text::progress_starting);
  page.progress_bar = true;
  page.cancel_button = true;
  page.default_button = IDCANCEL;
  std::wstring shown = page.content;
  page.on_timer = [&](HWND window) -> std::optional<int> {
    if (download.ended.load(std::memory_order_acquire)) return kDownloadEnded;
    const std::uint64_t total = download.total.load();
    if (total != 0) {
      const auto permille = static_cast<WPARAM>(download.done.load() * 1000 / total);
      SendMessageW(window, TDM_SET_PROGRESS_BAR_POS, permille, 0);
    }
    std::wstring now = progress_text(words, download);
    if (now != shown) {
      shown = std::move(now);
      SendMessageW(window, TDM_SET_ELEMENT_TEXT, TDE_CONTENT,
                   reinterpret_cast<LPARAM>(shown.c_str()));
    }
    return std::nullopt;
  };
  page.on_button = [&download](int button) {
    if (button == IDCANCEL) download.cancel = true;
  };
  const auto shown_page = show_page(page);
  if (!shown_page || *shown_page != kDownloadEnded) download.cancel = true;
  worker.join();

  if (!shown_page) return failed(request, words, shown_page.error(), check);
  if (*shown_page != kDownloadEnded) {
    UpdateDialogResult result;
    result.outcome = DialogOutcome::cancelled;
    result.check = check;
    return result;
  }
  if (!*download.result) return failed(request, words, download.result->error(), check);

  app::HandOverRequest hand_over;
  hand_over.job_folder = request.check.job_folder;
  hand_over.downloaded_exe = **download.result;
  hand_over.envelope_text = check.envelope_text;
  hand_over.channel = request.check.channel;
  hand_over.relaunch = true;
  hand_over.application_version = request.check.application_version;
  hand_over.retry_failed = request.check.retry_failed;

  DialogPage restart;
  restart.owner = request.owner;
  restart.title = words(Text::window_title);
  restart.instruction = words(Text::restart_instruction);
  restart.content = words(Text::restart_content);
  restart.buttons = {{kRestartNowButton, words(Text::restart_now)},
                     {kRestartAtExitButton, words(Text::restart_at_exit)}};
  restart.default_button = kRestartNowButton;
  const auto answer = show_page(restart);
  if (!answer) return failed(request, words, answer.error(), check);
  UpdateDialogResult result;
  result.check = check;
  if (*answer != kRestartNowButton) {
    // "When I close", Escape and the close box alike: nothing is lost by waiting.
    result.outcome = DialogOutcome::restart_at_exit;
    result.at_exit = std::move(hand_over);
    return result;
  }
  auto handed = app::hand_over(hand_over);
  if (!handed) return failed(request, words, handed.error(), check);
  result.outcome = DialogOutcome::restart_now;
  result.handed_over = std::move(*handed);
  return result;
}

}  // namespace

std::wstring byte_count_text(std::uint64_t bytes) {
  wchar_t buffer[32];
  if (bytes >= 1000 * 1000) {
    std::swprintf(buffer, 32, L"%.1f MB", static_cast<double>(bytes) / 1e6);
  } else if (bytes >= 1000) {
    std::swprintf(buffer, 32, L"%llu KB", static_cast<unsigned long long>(bytes / 1000));
  } else {
    std::swprintf(buffer, 32, L"%llu bytes", static_cast<unsigned long long>(bytes));
  }
  return buffer;
}

UpdateDialogResult offer_update(const UpdateDialogRequest& request, const app::UpdateCheck& check) {
  const Words words = words_for(request, check);
  UpdateDialogResult result;
  result.check = check;
  if (!check.update_available() || !check.release) return result;
  if (!desktop_available()) {
    result.outcome = DialogOutcome::no_desktop;
    return result;
  }
  DialogPage page;
  page.owner = request.owner;
  page.title = words(Text::window_title);
  page.instruction = words(Text::offer_instruction);
  page.content = words(Text::offer_content);
  page.expanded = render_release_notes(request.release_notes);
  page.expand_label = words(Text::offer_notes_show);
  page.collapse_label = words(Text::offer_notes_hide);
  page.expanded_by_default = true;
  page.buttons = {{kInstallButton, words(Text::install_and_restart)},
                  {kRemindButton, words(Text::remind_me_later)},
                  {kSkipButton, words(Text::skip_this_version)}};
  page.default_button = kInstallButton;
  const auto answer = show_page(page);
  if (!answer) return failed(request, words, answer.error(), check);
  const std::string& folder = request.check.job_folder;
  if (*answer == kSkipButton) {
    const auto recorded = record_skipped_release(folder, check.release->version);
    if (!recorded) return failed(request, words, recorded.error(), check);
    result.outcome = DialogOutcome::skipped;
    return result;
  }
  if (*answer != kInstallButton) {
    const auto interval = static_cast<std::uint64_t>(request.remind_interval.count());
    const auto recorded = record_remind_after(folder, unix_seconds_now() + interval);
    if (!recorded) return failed(request, words, recorded.error(), check);
    result.outcome = DialogOutcome::remind_later;
    return result;
  }
  const auto forgotten = forget_reminder(folder);
  if (!forgotten) return failed(request, words, forgotten.error(), check);
  return download_and_restart(request, words, check);
}

UpdateDialogResult run_update_dialog(const UpdateDialogRequest& request) {
  UpdateDialogResult result;
  // Without a desktop (a service, the offline self-test) nothing could be shown: nothing is
  // fetched or written either.
  if (!desktop_available()) {
    result.outcome = DialogOutcome::no_desktop;
    return result;
  }
  auto check = app::check_for_update(request.check);
  if (!check) {
    if (request.show_check_errors && desktop_available()) {
      const Words words{request.language, request.application_name, L"",
                        platform::widen(request.check.application_version)};
      return failed(request, words, check.error(), std::nullopt);
    }
    result.outcome = DialogOutcome::failed;
    result.error = check.error();
    return result;
  }
  if (!check->update_available() || !check->release) {
    result.check = std::move(*check);
    return result;
  }
  auto held =
      offer_held_back(request.check.job_folder, check->release->version, unix_seconds_now());
  if (!held) {
    result.outcome = DialogOutcome::failed;
    result.error = held.error();
    return result;
  }
  if (*held) {
    result.outcome = DialogOutcome::held_back;
    result.check = std::move(*check);
    return result;
  }
  if (!request.release_notes.empty()) return offer_update(request, *check);
  // The notes published beside the feed, when the feed's statement names them; none
  // otherwise.
  UpdateDialogRequest with_notes = request;
  if (auto notes = fetch_signed_notes(request.check, *check)) {
    with_notes.release_notes = std::move(*notes);
  }
  return offer_update(with_notes, *check);
}

RefusalOr<app::HandedOver> hand_over_at_exit(const app::HandOverRequest& request) {
  return app::hand_over(request);
}

}  // namespace korvex::dialog
