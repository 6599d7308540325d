#include "net/user_proxy.hpp"

#include "platform/unique_handle.hpp"

namespace korvex::net {
namespace {

// Texts that WinHTTP allocated with GlobalAlloc for the caller.
struct GlobalTextTraits {
  using pointer = wchar_t*;
  static pointer invalid() noexcept { return nullptr; }
  static void close(pointer p) noexcept { GlobalFree(p); }
};
using unique_global_text = platform::UniqueHandle<GlobalTextTraits>;

}  // namespace

ProxyChoice user_proxy_for(HINTERNET session, const std::wstring& url) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&user)) {
    // No configuration at all: look for one on the network, as Windows itself would.
    user.fAutoDetect = TRUE;
  }
  const unique_global_text auto_config_url(user.lpszAutoConfigUrl);
  const unique_global_text user_proxy(user.lpszProxy);
  const unique_global_text user_bypass(user.lpszProxyBypass);
  if (user.fAutoDetect || user.lpszAutoConfigUrl) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (user.lpszAutoConfigUrl) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = user.lpszAutoConfigUrl;
    }
    if (user.fAutoDetect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO found{};
    if (WinHttpGetProxyForUrl(session, url.c_str(), &options, &found)) {
      const unique_global_text proxy(found.lpszProxy);
      const unique_global_text bypass(found.lpszProxyBypass);
      if (found.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && found.lpszProxy) {
        return {true, found.lpszProxy, found.lpszProxyBypass ? found.lpszProxyBypass : L""};
      }
      return {};
    }
  }
  if (user.lpszProxy) {
    return {true, user.lpszProxy, user.lpszProxyBypass ? user.lpszProxyBypass : L""};
  }
  return {};
}

void use_proxy(HINTERNET request, ProxyChoice& choice) {
  if (!choice.named) return;
  WINHTTP_PROXY_INFO info{};
  info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  info.lpszProxy = choice.proxy.data();
  info.lpszProxyBypass = choice.bypass.empty() ? nullptr : choice.bypass.data();
  WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof(info));
}

}  // namespace korvex::net
