// The proxy that the user's own configuration names for one URL, for the systems on
// which a WinHTTP session cannot follow that configuration by itself.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <string>

namespace korvex::net {

struct ProxyChoice {
  bool named = false;  // false: straight to the server
  std::wstring proxy;
  std::wstring bypass;
};

// A PAC script or automatic discovery when the user has them, else the user's proxy. It
// can take as long as a PAC script's download: callers wait for it on their call thread.
[[nodiscard]] ProxyChoice user_proxy_for(HINTERNET session, const std::wstring& url);

// Sends `request` through the proxy that `choice` names, if it names one.
void use_proxy(HINTERNET request, ProxyChoice& choice);

}  // namespace korvex::net
