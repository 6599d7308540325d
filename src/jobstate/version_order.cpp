#include "jobstate/version_order.hpp"

#include <string>

#include "jobstate/inputs.hpp"

namespace korvex::app {

std::optional<VersionNumbers> version_numbers(std::string_view version) {
  return parse_version(version, LeadingZeros::allowed);
}

RefusalOr<VersionNumbers> application_version_numbers(std::string_view version) {
  const auto numbers = version_numbers(version);
  if (!numbers) {
    if (!is_utf8(version)) return refuse("The application's version is not valid UTF-8.");
    return refuse("The application's version \"" + std::string(version) +
                  "\" is not three numbers such as 2.4.0.");
  }
  return *numbers;
}

}  // namespace korvex::app
