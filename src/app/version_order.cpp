#include "app/internal/version_order.hpp"

#include <string>

#include "app/internal/inputs.hpp"

namespace korvex::app {

std::optional<VersionNumbers> version_numbers(std::string_view version) {
  VersionNumbers numbers{};
  for (std::size_t part = 0; part < numbers.size(); ++part) {
    const std::size_t dot = version.find('.');
    const bool last = part + 1 == numbers.size();
    if ((dot == std::string_view::npos) != last) return std::nullopt;
    std::string_view text = version.substr(0, dot);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    numbers[part] = static_cast<std::uint32_t>(value);
    if (!last) version.remove_prefix(dot + 1);
  }
  return numbers;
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
