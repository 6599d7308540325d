#include "release/site_url.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/ascii.hpp"
#include "release/site_names.hpp"

namespace korvex::release {
namespace {

constexpr std::string_view kHttps = "https://";
constexpr std::size_t kLongestSegment = 255;

// Names that Windows opens as devices in every folder, with or without an extension.
constexpr std::array<std::string_view, 22> kDeviceNames = {
    "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The unreserved characters of RFC 3986: no host encodes or decodes them.
bool is_unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string lower(std::string_view text) {
  std::string lowered(text);
  std::ranges::transform(lowered, lowered.begin(),
                         [](char c) { return static_cast<char>(platform::ascii_lower(c)); });
  return lowered;
}

// Why `segment` cannot be a file or folder name in the site, or nothing when it can.
std::optional<std::string_view> segment_problem(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") {
    return "it has an empty, . or .. segment";
  }
  if (!std::ranges::all_of(segment, is_unreserved)) {
    return "a segment holds a character other than the letters A to Z and a to z, the digits, "
           "-, ., _ and ~";
  }
  if (segment.back() == '.') return "a segment ends in a full stop, which Windows drops";
  if (segment.size() > kLongestSegment) return "a segment is longer than 255 characters";
  const std::string stem = lower(segment.substr(0, segment.find('.')));
  if (std::ranges::find(kDeviceNames, stem) != kDeviceNames.end()) {
    return "a segment is a name that Windows keeps for a device (CON, NUL, COM1 and others)";
  }
  return std::nullopt;
}

std::string cannot_map(std::string_view url, std::string_view reason) {
  return "the manifest's URL " + std::string(url) +
         " cannot be mapped safely to a file in the site folder: " + std::string(reason);
}

}  // namespace

RefusalOr<std::string> site_base_url(std::string_view base) {
  const auto refused = [&] {
    return refuse("--base-url " + std::string(base) +
                  " must be an https URL with a host and without a user name, white space, "
                  "query or fragment");
  };
  if (!base.starts_with(kHttps)) return refused();
  const std::string_view rest = base.substr(kHttps.size());
  const std::string_view authority = rest.substr(0, rest.find('/'));
  if (authority.empty() || authority.find('@') != std::string_view::npos ||
      std::ranges::any_of(base, is_white_space) ||
      base.find_first_of("?#") != std::string_view::npos) {
    return refused();
  }
  std::string normalized(base);
  if (!normalized.ends_with('/')) normalized += '/';
  return normalized;
}

std::optional<std::string> site_path_problem(std::string_view path) {
  if (path.empty()) return "it names the base URL itself";
  if (path.find_first_of("?#") != std::string_view::npos) {
    return "it has a query or a fragment, which a static host does not map to a file";
  }
  if (path.find('%') != std::string_view::npos) {
    return "it is percent-encoded, which hosts decode differently";
  }
  std::string_view rest = path;
  bool first = true;
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (const auto problem = segment_problem(segment)) return std::string(*problem);
    if (first &&
        std::ranges::find(kReservedSiteNames, lower(segment)) != kReservedSiteNames.end()) {
      return "it names " + std::string(segment) +
             " at the top of the site, a file of the site itself";
    }
    first = false;
    if (slash == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(slash + 1);
  }
}

RefusalOr<std::string> site_path_of_url(std::string_view url, std::string_view base) {
  if (!url.starts_with(base)) {
    return refuse("the manifest's URL " + std::string(url) + " does not lie under --base-url " +
                  std::string(base));
  }
  const std::string_view path = url.substr(base.size());
  if (auto problem = site_path_problem(path)) return refuse(cannot_map(url, *problem));
  return std::string(path);
}

}  // namespace korvex::release
