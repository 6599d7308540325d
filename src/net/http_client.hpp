// The kit's HTTPS client: one WinHTTP session with the network settings, and GET requests
// whose redirects it follows itself, only from https to https and only a few times, so
// that the URL of every hop is known and none can lead to plain http. Certificate errors
// end the request; nothing here can turn that off.
#pragma once

#include <string>
#include <vector>

#include "errors/refusal.hpp"
#include "net/call_thread.hpp"
#include "net/http_response.hpp"
#include "net/internet_handle.hpp"
#include "net/network_settings.hpp"

namespace korvex::net {

// The user agent: the kit and the version of the build it comes with ("Korvex-Kit/1.0.0").
[[nodiscard]] const wchar_t* user_agent();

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
