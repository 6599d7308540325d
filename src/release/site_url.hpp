// Where a release's executable lies in the site folder: the path of the manifest's URL
// below the base URL at which the folder is served. Text rules alone; nothing here touches
// the file system, so that they are tested and fuzzed natively.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "errors/refusal.hpp"
#include "platform/expected.hpp"

namespace korvex::release {

// `base` with one '/' at its end. It must be an https URL with a host and no user name,
// white space, query or fragment; the error is a line that names it.
[[nodiscard]] RefusalOr<std::string> site_base_url(std::string_view base);

// The path below the site folder, '/' between its segments, of the file that a static
// host serves at `url`, when `url` begins with `base` (a site_base_url, compared byte for
// byte). Only what every host and Windows map alike is accepted: segments of the letters,
// digits, '-', '.', '_' and '~', none empty, "." or "..", none ending in '.', none a
// Windows device name, at most 255 characters each, and not the site's own files at its
// top. A query, a fragment or a percent-encoding is refused, not decoded: hosts differ in
// how they read them, and a file written for one URL must be the file served at it. The
// error is a line that names the URL (and the base, when the URL does not lie under it).
[[nodiscard]] RefusalOr<std::string> site_path_of_url(std::string_view url, std::string_view base);

// Why `path` ('/' between its segments) is not a path that site_path_of_url gives, or
// nothing when it is one: the same rules, for paths read back from the site's index.
[[nodiscard]] std::optional<std::string> site_path_problem(std::string_view path);

}  // namespace korvex::release
