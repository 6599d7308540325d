// The kit's HTTPS client: one WinHTTP session with the network settings, and GET requests
// whose redirects it follows itself, only from https to https and only a few times, so
// that the URL of every hop is known and none can lead to plain http. Certificate errors
// end the request; nothing here can turn that off.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "errors/refusal.hpp"
#include "net/call_thread.hpp"
#include "net/internet_handle.hpp"
#include "net/network_settings.hpp"

namespace korvex::net {

// The user agent: the kit and the version of the build it comes with ("Korvex-Kit/1.0.0").
[[nodiscard]] const wchar_t* user_agent();

// The answer's status line and headers, and its body to be read.
class HttpResponse {
 public:
  struct Reads;  // the body's buffers, shared with the call thread

  HttpResponse(std::string url, unique_internet connection, unique_internet request,
               std::uint32_t status, CallThread calls);

  [[nodiscard]] const std::string& url() const { return url_; }  // after the redirects
  [[nodiscard]] std::uint32_t status() const { return status_; }
  // "404 Not Found": the status and the server's reason phrase, if it sent one.
  [[nodiscard]] std::string status_text() const;
  // A header by WinHTTP's query number (WINHTTP_QUERY_ETAG ...), as Latin-1 bytes are.
  [[nodiscard]] std::optional<std::string> header(DWORD query) const;
  [[nodiscard]] std::optional<std::uint64_t> content_length() const;

  // Up to buffer.size() bytes of the body; 0 at its end. On failure the WinHTTP or
  // Winsock error number; ERROR_WINHTTP_OPERATION_CANCELLED when `stop` said so first.
  [[nodiscard]] expected<std::size_t, std::uint32_t> read_some(std::span<std::uint8_t> buffer,
                                                               const StopAsked& stop = {});

  // The same in two steps, so that the caller can work while the read is pending: start
  // reading up to `wanted` bytes, then take them. The bytes stay valid until the next
  // end_read. A stopped read closes the request: every later read fails.
  void begin_read(std::size_t wanted);
  [[nodiscard]] expected<std::span<const std::uint8_t>, std::uint32_t> end_read(
      const StopAsked& stop);
  // The body's bytes that arrived so far, those of a read still pending too; safe to ask
  // while one is.
  [[nodiscard]] std::uint64_t bytes_arrived() const;

 private:
  std::string url_;
  unique_internet connection_;
  unique_internet request_;  // closed before its connection
  std::uint32_t status_ = 0;
  CallThread calls_;
  std::shared_ptr<Reads> reads_;
};

class HttpClient {
 public:
  // A session with the settings' proxy and time-outs. Refuses a given proxy without a URL.
  [[nodiscard]] static RefusalOr<HttpClient> open(const NetworkSettings& settings);

  // GET `url` with the extra header lines ("Range: bytes=10-"), after redirects. Any
  // status the last hop answers is a response; failing to reach a server, a certificate
  // the system does not accept, a redirect to http, too many redirects and a proxy that
  // asks for credentials the kit may not give are refusals. So is `stop` saying true,
  // asked every 50 ms while any hop waits on the network ("Stopped waiting for {url}.");
  // the caller knows why it stopped and says so.
  [[nodiscard]] RefusalOr<HttpResponse> get(const std::string& url,
                                            const std::vector<std::wstring>& headers = {},
                                            const StopAsked& stop = {});

  [[nodiscard]] const NetworkSettings& settings() const { return settings_; }

 private:
  HttpClient(NetworkSettings settings, unique_internet session, bool resolve_proxy_per_url);

  NetworkSettings settings_;
  unique_internet session_;
  // The system lacks WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY: each URL's proxy is asked of
  // the user's configuration and WinHttpGetProxyForUrl.
  bool resolve_proxy_per_url_ = false;
};

}  // namespace korvex::net
