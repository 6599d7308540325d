#include "release/internal/own_version.hpp"

#include <algorithm>
#include <span>

#include "platform/version_resource.hpp"
#include "release/internal/site_command_support.hpp"
#include "verify/release_version.hpp"

namespace korvex::release {
namespace {

// The resource's first three numbers are the release version; the fourth is a build number.
bool begins_with(const platform::FileVersion& resource, const VersionNumbers& release) {
  return std::ranges::equal(release, std::span(resource).first(release.size()));
}

}  // namespace

bool version_resource_agrees(const platform::VersionResource& resource,
                             const VersionNumbers& release) {
  return begins_with(resource.file, release) && begins_with(resource.product, release);
}

bool is_published_version(std::string_view version) {
  return parse_version(version, kPublishedVersionGrammar).has_value();
}

RefusalOr<std::optional<std::string>> check_own_version(const std::wstring& exe,
                                                        std::string_view version) {
  // A manifest made elsewhere may spell a number with a '+' or a leading zero; the numbers
  // decide, as they do for the kit.
  const auto release = parse_version(version, LeadingZeros::allowed);
  if (!release) return refuse("release " + std::string(version) + " is not three numbers");
  const auto resource = platform::read_version_resource(exe);
  if (!resource) {
    return refuse("cannot read the version resource of " + shown(exe) + ": " +
                  resource.error().text());
  }
  if (!*resource) {
    return std::optional<std::string>(
        "warning: " + shown(exe) + " has no version resource, so nothing shows that it runs " +
        "as release " + std::string(version) +
        "; the CMake function korvex_add_version_resource "
        "(cmake/korvex_add_version_resource.cmake, in the Korvex package) gives it one");
  }
  if (version_resource_agrees(**resource, *release)) return std::optional<std::string>();
  return refuse("release " + std::string(version) + " is not the version of " + shown(exe) +
                ", whose version resource says file version " +
                platform::version_text((*resource)->file) + ", product version " +
                platform::version_text((*resource)->product) +
                ": installed, it would run as another version than its release and be "
                "installed again at every start");
}

}  // namespace korvex::release
