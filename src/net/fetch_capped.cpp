#include "net/fetch_capped.hpp"

#include <array>
#include <cstdint>

#include "net/net_error_text.hpp"

namespace korvex::net {

Refusal status_refusal(const HttpResponse& response) {
  std::string message = response.url() + " answered " + response.status_text() + ".";
  if (auto retry = response.header(WINHTTP_QUERY_RETRY_AFTER); retry && !retry->empty()) {
    message += " It asks to be asked again after " + *retry +
               (retry->find_first_not_of("0123456789") == std::string::npos ? " seconds." : ".");
  }
  return {std::nullopt, std::move(message), RefusalKind::server_answer};
}

RefusalOr<std::string> fetch_capped(HttpClient& client, const std::string& url, std::size_t cap,
                                    std::chrono::milliseconds deadline, const StopAsked& stop) {
  const auto ends = std::chrono::steady_clock::now() + deadline;
  const StopAsked late = [ends] { return std::chrono::steady_clock::now() >= ends; };
  const auto stopped = [&stop] { return stop && stop(); };
  const StopAsked late_or_stopped = [&] { return stopped() || late(); };
  // The caller's stop is named as get names it; the deadline is the fetch's own.
  const auto stopped_waiting = [&] { return refuse("Stopped waiting for " + url + "."); };
  const auto too_late = [&] {
    const auto seconds = (deadline.count() + 999) / 1000;
    return refuse(
        "The feed at " + url + " did not arrive within " + std::to_string(seconds) + " s.",
        RefusalKind::connection);
  };
  if (stopped()) return stopped_waiting();
  auto got = client.get(url, {}, late_or_stopped);
  if (!got) {
    if (stopped()) return stopped_waiting();
    if (late()) return too_late();
    return unexpected(std::move(got).error());
  }
  auto& response = *got;
  if (response.status() != 200) return unexpected(status_refusal(response));
  const std::string too_large =
      "The feed at " + url + " is larger than " + std::to_string(cap) + " bytes.";
  if (auto length = response.content_length(); length && *length > cap)
    return refuse(too_large, RefusalKind::server_answer);
  std::string body;
  std::array<std::uint8_t, 16384> buffer{};
  for (;;) {
    auto read = response.read_some(buffer, late_or_stopped);
    if (!read) {
      if (stopped()) return stopped_waiting();
      if (late()) return too_late();
      return refuse("Cannot read " + url + ": " + winhttp_error_text(read.error()) + ".",
                    RefusalKind::connection);
    }
    if (*read == 0) break;
    if (body.size() + *read > cap) return refuse(too_large, RefusalKind::server_answer);
    body.append(reinterpret_cast<const char*>(buffer.data()), *read);
    if (stopped()) return stopped_waiting();
    if (late()) return too_late();
  }
  if (auto length = response.content_length(); length && *length != body.size()) {
    return refuse("The feed at " + url + " ended after " + std::to_string(body.size()) + " of " +
                      std::to_string(*length) + " bytes.",
                  RefusalKind::connection);
  }
  return body;
}

RefusalOr<std::string> fetch_capped(HttpClient& client, const std::string& url, std::size_t cap,
                                    const StopAsked& stop) {
  return fetch_capped(client, url, cap, client.settings().feed_deadline, stop);
}

}  // namespace korvex::net
