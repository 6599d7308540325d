#include "net/https_url.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/text.hpp"

namespace korvex::net {

bool is_https(std::string_view url) { return url.starts_with("https://"); }

std::optional<HttpsUrl> parse_https_url(std::string_view url) {
  if (!is_https(url)) return std::nullopt;
  std::wstring wide = platform::widen(url);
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
  result.text = std::string(url);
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
  result.wide = std::move(wide);
  return result;
}

namespace {

// A URI reference split as RFC 3986 appendix B does; `scheme` lower-cased (schemes are
// case-insensitive).
struct Reference {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

bool is_scheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

Reference split(std::string_view text) {
  Reference r;
  if (const auto hash = text.find('#'); hash != std::string_view::npos) {
    r.fragment = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  if (const auto mark = text.find('?'); mark != std::string_view::npos) {
    r.query = std::string(text.substr(mark + 1));
    text = text.substr(0, mark);
  }
  if (const auto colon = text.find(':'); colon != std::string_view::npos &&
                                         colon < text.find('/') &&
                                         is_scheme(text.substr(0, colon))) {
    std::string scheme(text.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    r.scheme = std::move(scheme);
    text = text.substr(colon + 1);
  }
  if (text.starts_with("//")) {
    const auto slash = text.find('/', 2);
    r.authority = std::string(text.substr(2, slash == std::string_view::npos ? slash : slash - 2));
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
  }
  r.path = std::string(text);
  return r;
}

// RFC 3986 section 5.2.4.
std::string remove_dot_segments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const auto last = output.rfind('/');
      output.resize(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      const auto next = input.find('/', 1);
      const auto segment = input.substr(0, next);
      output += segment;
      input.remove_prefix(segment.size());
    }
  }
  return output;
}

// RFC 3986 section 5.2.3.
std::string merge(const Reference& base, const std::string& path) {
  if (base.authority && base.path.empty()) return "/" + path;
  const auto slash = base.path.rfind('/');
  return slash == std::string::npos ? path : base.path.substr(0, slash + 1) + path;
}

}  // namespace

std::string resolve_location(std::string_view base_url, std::string_view location) {
  const Reference base = split(base_url);
  const Reference ref = split(location);
  Reference target;
  // RFC 3986 section 5.2.2, strict: a reference with a scheme is absolute.
  if (ref.scheme) {
    target = ref;
    target.path = remove_dot_segments(ref.path);
  } else {
    target.scheme = base.scheme;
    if (ref.authority) {
      target.authority = ref.authority;
      target.path = remove_dot_segments(ref.path);
      target.query = ref.query;
    } else {
      target.authority = base.authority;
      if (ref.path.empty()) {
        target.path = base.path;
        target.query = ref.query ? ref.query : base.query;
      } else {
        target.path =
            remove_dot_segments(ref.path.starts_with("/") ? ref.path : merge(base, ref.path));
        target.query = ref.query;
      }
    }
    target.fragment = ref.fragment;
  }
  // Section 5.3.
  std::string result;
  if (target.scheme) result += *target.scheme + ":";
  if (target.authority) result += "//" + *target.authority;
  result += target.path;
  if (target.query) result += "?" + *target.query;
  if (target.fragment) result += "#" + *target.fragment;
  return result;
}

}  // namespace korvex::net
