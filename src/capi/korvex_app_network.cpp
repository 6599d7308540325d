// korvex-app.dll's network half: checking the feed, downloading the release, and
// update_now, behind the C interface of korvex_app.h as korvex_app_local.cpp has the rest.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/kit.hpp"
#include "capi/internal/c_boundary.hpp"
#include "capi/korvex_app.h"

namespace korvex::app {

net::NetworkSettings network_settings(const korvex_network* network) {
  net::NetworkSettings settings;
  if (network == nullptr) return settings;
  switch (network->proxy) {
    case KORVEX_PROXY_NONE: settings.proxy.mode = net::ProxyMode::none; break;
    case KORVEX_PROXY_GIVEN: settings.proxy.mode = net::ProxyMode::given; break;
    default: settings.proxy.mode = net::ProxyMode::automatic; break;
  }
  settings.proxy.url =
      network->proxy_url != nullptr ? std::string(network->proxy_url) : std::string();
  settings.proxy.user = optional_text(network->proxy_user);
  settings.proxy.password = optional_text(network->proxy_password);
  const auto timeout = [](std::uint32_t ms, std::chrono::milliseconds fallback) {
    return ms == 0 ? fallback : std::chrono::milliseconds(ms);
  };
  settings.timeouts.connect = timeout(network->connect_timeout_ms, settings.timeouts.connect);
  settings.timeouts.send = timeout(network->send_timeout_ms, settings.timeouts.send);
  settings.timeouts.receive = timeout(network->receive_timeout_ms, settings.timeouts.receive);
  if (has_added_members(network)) {
    settings.feed_deadline = timeout(network->feed_deadline_ms, settings.feed_deadline);
    if (network->min_download_rate == UINT32_MAX) {
      settings.minimum_rate.bytes_per_second = 0;
    } else if (network->min_download_rate != 0) {
      settings.minimum_rate.bytes_per_second = network->min_download_rate;
    }
    settings.minimum_rate.window =
        timeout(network->min_rate_window_ms, settings.minimum_rate.window);
  }
  return settings;
}

namespace {

// korvex_network as the first kit had it, before the feed's deadline and the minimum rate.
constexpr std::size_t kFirstNetworkSize = offsetof(korvex_network, feed_deadline_ms);

bool bad_network(const korvex_network* network) {
  return network != nullptr && too_small(network, kFirstNetworkSize);
}

int feed_answer_code(FeedAnswer answer) {
  switch (answer) {
    case FeedAnswer::update_available: return KORVEX_FEED_UPDATE_AVAILABLE;
    case FeedAnswer::no_release: return KORVEX_FEED_NO_RELEASE;
    case FeedAnswer::not_newer: return KORVEX_FEED_NOT_NEWER;
    case FeedAnswer::failed_before: return KORVEX_FEED_FAILED_BEFORE;
    case FeedAnswer::not_offered: return KORVEX_FEED_NOT_OFFERED;
  }
  return KORVEX_FEED_NO_RELEASE;
}

void clear(korvex_feed_answer* answer) {
  if (answer == nullptr || too_small(answer, kFirstFeedAnswerSize)) return;
  answer->answer = KORVEX_FEED_NO_RELEASE;
  answer->version = answer->sha256 = answer->url = answer->envelope_text = nullptr;
  answer->release_size = 0;
  if (!has_added_members(answer)) return;
  answer->rollout_percent = 0;
  answer->fresh_statement = 0;
  answer->statement_accepted = answer->statement_expires = 0;
}

void fill(korvex_feed_answer* answer, const UpdateCheck& check) {
  if (answer == nullptr) return;
  answer->answer = feed_answer_code(check.answer);
  answer->envelope_text = handed_out(check.envelope_text);
  if (has_added_members(answer)) {
    answer->rollout_percent = check.rollout_percent;
    answer->fresh_statement = check.freshness ? 1 : 0;
    if (check.freshness) {
      answer->statement_accepted = check.freshness->accepted_at;
      answer->statement_expires = check.freshness->expires_at;
    }
  }
  if (!check.release) return;
  answer->version = handed_out(check.release->version);
  answer->release_size = check.release->size;
  answer->sha256 = handed_out(check.release->sha256);
  answer->url = handed_out(check.release->url);
}

// A C caller's progress function and flag, as the C++ download takes them. The flag is
// polled from the downloading thread; the caller's thread sets it.
struct CProgress {
  korvex_progress_callback progress;
  void* context;
  volatile long* cancel;

  [[nodiscard]] std::function<void(const net::DownloadProgress&)> callback() const {
    if (progress == nullptr) return nullptr;
    return [progress = progress, context = context](const net::DownloadProgress& p) {
      progress(context, p.bytes_done, p.bytes_total, p.bytes_per_second);
    };
  }

  // The caller's flag, read before every read of the body with a full barrier, as the
  // thread that sets it may run on another processor.
  [[nodiscard]] bool cancelled() const {
    return cancel != nullptr && InterlockedCompareExchange(cancel, 0, 0) != 0;
  }
};

}  // namespace
}  // namespace korvex::app

using namespace korvex::app;

extern "C" {

int korvex_check_for_update(const korvex_update_check* check, korvex_feed_answer* answer,
                            char** error) {
  clear(answer);
  return guarded(error, [&] {
    if (check == nullptr || too_small(check, kFirstUpdateCheckSize)) {
      return failed(error, "korvex_check_for_update: the check is NULL or its size is too small.");
    }
    if ((answer != nullptr && too_small(answer, kFirstFeedAnswerSize)) ||
        bad_network(check->network)) {
      return failed(error,
                    "korvex_check_for_update: the size of korvex_feed_answer or korvex_network "
                    "is too small.");
    }
    if (check->feed_url == nullptr || check->application_version == nullptr ||
        check->job_folder == nullptr) {
      return failed(error,
                    "korvex_check_for_update: the feed URL, the application's version and the "
                    "job folder must not be NULL.");
    }
    const auto found = check_for_update(
        {.feed_url = check->feed_url,
         .channel = channel_or_stable(check->channel),
         .application_version = check->application_version,
         .job_folder = check->job_folder,
         .network = network_settings(check->network),
         .retry_failed = check->retry_failed != 0,
         .accept_plain_envelope = has_added_members(check) && check->accept_plain_envelope != 0});
    if (!found) return failed(error, found.error());
    fill(answer, *found);
    return KORVEX_OK;
  });
}

int korvex_last_fresh_feed(const char* job_folder, const char* channel, uint64_t* accepted_at,
                           char** error) {
  if (accepted_at != nullptr) *accepted_at = 0;
  return guarded(error, [&] {
    if (job_folder == nullptr || accepted_at == nullptr) {
      return failed(error,
                    "korvex_last_fresh_feed: the job folder and accepted_at must not be NULL.");
    }
    const auto found = last_fresh_feed(job_folder, channel_or_stable(channel));
    if (!found) return failed(error, found.error());
    if (*found) *accepted_at = (*found)->accepted_at;
    return KORVEX_OK;
  });
}

void korvex_feed_answer_free(korvex_feed_answer* answer) {
  if (answer == nullptr || too_small(answer, kFirstFeedAnswerSize)) return;
  korvex_free(answer->version);
  korvex_free(answer->sha256);
  korvex_free(answer->url);
  korvex_free(answer->envelope_text);
  answer->version = answer->sha256 = answer->url = answer->envelope_text = nullptr;
}

int korvex_download_release(const korvex_download* download, char** downloaded_exe, char** error) {
  if (downloaded_exe != nullptr) *downloaded_exe = nullptr;
  return guarded(error, [&] {
    if (download == nullptr || too_small(download) || bad_network(download->network)) {
      return failed(error,
                    "korvex_download_release: the download or its network is NULL or too small.");
    }
    if (download->envelope_text == nullptr || download->job_folder == nullptr) {
      return failed(error,
                    "korvex_download_release: the envelope text and the job folder must not be "
                    "NULL.");
    }
    const CProgress c{download->progress, download->context, download->cancel};
    const auto path = download_release({.envelope_text = download->envelope_text,
                                        .channel = channel_or_stable(download->channel),
                                        .job_folder = download->job_folder,
                                        .network = network_settings(download->network),
                                        .progress = c.callback(),
                                        .cancelled = [&c] { return c.cancelled(); }});
    if (!path) return failed(error, path.error());
    if (downloaded_exe != nullptr) *downloaded_exe = handed_out(*path);
    return KORVEX_OK;
  });
}

int korvex_update_now(const korvex_update_now_request* request, korvex_feed_answer* answer,
                      int* handed_over, char** error) {
  clear(answer);
  if (handed_over != nullptr) *handed_over = 0;
  return guarded(error, [&] {
    if (request == nullptr || too_small(request, kFirstUpdateNowSize) ||
        bad_network(request->network) ||
        (answer != nullptr && too_small(answer, kFirstFeedAnswerSize))) {
      return failed(error,
                    "korvex_update_now: the request is NULL or a struct's size is too small.");
    }
    if (request->feed_url == nullptr || request->application_version == nullptr ||
        request->job_folder == nullptr) {
      return failed(error,
                    "korvex_update_now: the feed URL, the application's version and the job "
                    "folder must not be NULL.");
    }
    const CProgress c{request->progress, request->context, request->cancel};
    const auto done = update_now({.feed_url = request->feed_url,
                                  .channel = channel_or_stable(request->channel),
                                  .application_version = request->application_version,
                                  .job_folder = request->job_folder,
                                  .network = network_settings(request->network),
                                  .progress = c.callback(),
                                  .cancelled = [&c] { return c.cancelled(); },
                                  .retry_failed = request->retry_failed != 0,
                                  .accept_plain_envelope = has_added_members(request) &&
                                                           request->accept_plain_envelope != 0});
    if (!done) return failed(error, done.error());
    fill(answer, done->check);
    if (handed_over != nullptr) *handed_over = done->handed_over ? 1 : 0;
    return KORVEX_OK;
  });
}

}  // extern "C"
