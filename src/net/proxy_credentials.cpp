#include "net/proxy_credentials.hpp"

#include <optional>

#include "net/net_error_text.hpp"
#include "platform/text.hpp"

namespace korvex::net {
namespace {

std::optional<DWORD> proxy_scheme(DWORD offered, bool have_credentials) {
  if (offered & WINHTTP_AUTH_SCHEME_NEGOTIATE) return WINHTTP_AUTH_SCHEME_NEGOTIATE;
  if (offered & WINHTTP_AUTH_SCHEME_NTLM) return WINHTTP_AUTH_SCHEME_NTLM;
  if (!have_credentials) return std::nullopt;
  if (offered & WINHTTP_AUTH_SCHEME_DIGEST) return WINHTTP_AUTH_SCHEME_DIGEST;
  if (offered & WINHTTP_AUTH_SCHEME_BASIC) return WINHTTP_AUTH_SCHEME_BASIC;
  return std::nullopt;
}

std::string scheme_names(DWORD offered) {
  std::string names;
  const auto add = [&](DWORD scheme, const char* name) {
    if ((offered & scheme) == 0) return;
    if (!names.empty()) names += ", ";
    names += name;
  };
  add(WINHTTP_AUTH_SCHEME_NEGOTIATE, "Negotiate");
  add(WINHTTP_AUTH_SCHEME_NTLM, "NTLM");
  add(WINHTTP_AUTH_SCHEME_DIGEST, "Digest");
  add(WINHTTP_AUTH_SCHEME_BASIC, "Basic");
  return names.empty() ? "an unknown scheme" : names;
}

}  // namespace

RefusalOr<void> answer_proxy(HINTERNET request, const ProxySettings& given, const std::string& url,
                             bool answered_before) {
  DWORD offered = 0;
  DWORD first = 0;
  DWORD target = 0;
  const bool have_credentials = given.user.has_value();
  std::optional<DWORD> scheme;
  if (WinHttpQueryAuthSchemes(request, &offered, &first, &target)) {
    scheme = proxy_scheme(offered, have_credentials);
  }
  if (answered_before || !scheme) {
    const std::string why =
        answered_before ? "refused the credentials"
        : have_credentials
            ? "asks for credentials (" + scheme_names(offered) + ") that the kit cannot answer"
            : "asks for credentials (" + scheme_names(offered) + ") and none were given";
    return refuse("The proxy for " + url + " " + why + " (407).", RefusalKind::proxy);
  }
  const std::wstring user = have_credentials ? platform::widen(*given.user) : L"";
  const std::wstring password = platform::widen(given.password.value_or(""));
  // Without given credentials the user's logon answers this proxy's challenge alone:
  // no user name and password for the proxy target. The autologon policy stays
  // WinHTTP's default, so no server on the way and no redirect hop is given the
  // logon by this.
  const bool logon = !have_credentials;
  if (!WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, *scheme,
                             logon ? nullptr : user.c_str(), logon ? nullptr : password.c_str(),
                             nullptr)) {
    return refuse(
        "Cannot answer the proxy for " + url + ": " + winhttp_error_text(GetLastError()) + ".",
        RefusalKind::proxy);
  }
  return {};
}

}  // namespace korvex::net
