#include "net/https_url.hpp"

#include <windows.h>
#include <winhttp.h>

#include "platform/text.hpp"

namespace korvex::net {

bool is_https(std::string_view url) { return url.starts_with("https://"); }

std::optional<HttpsUrl> parse_https_url(std::string_view url) {
  if (!is_https(url)) return std::nullopt;
  const std::wstring wide = platform::widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUserNameLength = static_cast<DWORD>(-1);
  parts.dwPasswordLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
    return std::nullopt;
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTPS || parts.dwHostNameLength == 0 ||
      parts.dwUserNameLength != 0 || parts.dwPasswordLength != 0) {
    return std::nullopt;
  }
  HttpsUrl result;
  result.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  result.port = parts.nPort;
  result.path_and_query.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  result.path_and_query.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // The fragment is the client's own and never sent.
  if (const auto hash = result.path_and_query.find(L'#'); hash != std::wstring::npos) {
    result.path_and_query.resize(hash);
  }
  if (result.path_and_query.empty() || result.path_and_query.front() != L'/') {
    result.path_and_query.insert(0, L"/");
  }
  return result;
}

std::string resolve_location(std::string_view base, std::string_view location) {
  const auto scheme_end = location.find("://");
  const auto first_special = location.find_first_of("/?#");
  if (scheme_end != std::string_view::npos &&
      (first_special == std::string_view::npos || scheme_end < first_special)) {
    return std::string(location);
  }
  const auto base_scheme_end = base.find("://");
  const std::string_view scheme = base.substr(0, base_scheme_end + 1);  // "https:"
  if (location.starts_with("//")) return std::string(scheme) + std::string(location);
  const auto authority_end = base.find_first_of("/?#", base_scheme_end + 3);
  const std::string_view origin = base.substr(0, authority_end);
  if (location.starts_with("/")) return std::string(origin) + std::string(location);
  std::string_view path =
      authority_end == std::string_view::npos ? "/" : base.substr(authority_end);
  path = path.substr(0, path.find_first_of("?#"));
  path = path.substr(0, path.rfind('/') + 1);
  return std::string(origin) + std::string(path) + std::string(location);
}

}  // namespace korvex::net
