// How the kit answers a proxy that asks for credentials (407): Negotiate and NTLM with the
// given credentials or else the user's own logon; Basic and Digest only with given ones;
// and only once for each request.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <string>

#include "errors/refusal.hpp"
#include "net/network_settings.hpp"

namespace korvex::net {

// Sets the credentials with which `request`, a GET of `url`, answers its proxy's 407 when
// it is sent again. Refused when the proxy asks for a scheme that the kit does not answer,
// and when `answered_before`: the proxy turned down what was set the last time.
[[nodiscard]] RefusalOr<void> answer_proxy(HINTERNET request, const ProxySettings& given,
                                           const std::string& url, bool answered_before);

}  // namespace korvex::net
