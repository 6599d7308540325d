#include "verify/executable_key.hpp"

#include "platform/module_resource.hpp"

namespace korvex {

expected<std::optional<std::string>, std::string> executable_publisher_jwk(
    const std::wstring& path) {
  auto text = platform::read_data_resource(path, kPublisherKeyResourceName);
  if (!text) return unexpected("cannot read its resources: " + text.error().text());
  return std::move(*text);
}

expected<std::optional<PublisherKey>, std::string> executable_publisher_key(
    const std::wstring& path) {
  auto text = executable_publisher_jwk(path);
  if (!text) return unexpected(std::move(text.error()));
  if (!*text) return std::nullopt;
  auto key = load_publisher_key_from(**text);
  if (!key)
    return unexpected("its publisher key resource is not a key: " + error_line(key.error()));
  return std::optional<PublisherKey>(*key);
}

}  // namespace korvex
