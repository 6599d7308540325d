// An https URL taken apart as WinHTTP connects to it, parsed once where it enters the
// client and carried from there, redirect hop by redirect hop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvex::net {

struct HttpsUrl {
  std::string text;   // as given: for messages, and the base that a Location resolves against
  std::wstring wide;  // the same, as the user's proxy configuration is asked for it
  std::wstring host;
  std::uint16_t port = 443;
  std::wstring path_and_query;  // "/" at least
};

// The parts of an absolute https URL (WinHttpCrackUrl); nothing for any other scheme, a
// URL with a user name or password in it, or one that is not a URL.
[[nodiscard]] std::optional<HttpsUrl> parse_https_url(std::string_view url);

// Whether the URL begins with "https://" (lower case, as the manifest's rule has it).
[[nodiscard]] bool is_https(std::string_view url);

// The absolute form of the Location `location` sent in answer to `base`, resolved as
// RFC 3986 section 5.2 says (dot segments removed, a query-only reference keeping the
// path), with the scheme in lower case.
[[nodiscard]] std::string resolve_location(std::string_view base, std::string_view location);

}  // namespace korvex::net
