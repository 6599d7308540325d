#include "verify/executable_key.hpp"

#include "platform/files.hpp"
#include "platform/module_resource.hpp"

namespace korvex {

RefusalOr<std::optional<std::string>> executable_publisher_jwk(const std::wstring& path) {
  KORVEX_TRY_ASSIGN_WITH(auto text, platform::read_data_resource(path, kPublisherKeyResourceName),
                         refuse_with("cannot read its resources: "));
  return text;
}

RefusalOr<std::optional<std::string>> compiled_in_publisher_jwk(const std::wstring& path) {
  KORVEX_TRY_ASSIGN_WITH(const std::string bytes, platform::read_whole_file(path),
                         refuse_with("cannot read it: "));
  constexpr std::string_view kMarker = "korvex-publisher-jwk:";
  constexpr std::size_t kMaxKeyText = 4096;
  std::optional<std::string> found;
  // The marker text also stands in this program, without a key after it: only a text that
  // decodes as a key counts.
  for (auto at = bytes.find(kMarker); at != std::string::npos; at = bytes.find(kMarker, at + 1)) {
    const std::size_t start = at + kMarker.size();
    const std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos || end - start > kMaxKeyText) continue;
    std::string text = bytes.substr(start, end - start);
    if (!load_publisher_key_from(text)) continue;
    if (found && *found != text) return refuse("it holds two different keys");
    found = std::move(text);
  }
  return found;
}

RefusalOr<std::optional<PublisherKey>> executable_publisher_key(const std::wstring& path) {
  KORVEX_TRY_ASSIGN(auto text, executable_publisher_jwk(path));
  if (!text) return std::nullopt;
  auto key = load_publisher_key_from(*text);
  if (!key) return refuse("its publisher key resource is not a key: " + error_line(key.error()));
  return std::optional<PublisherKey>(*key);
}

RefusalOr<std::optional<PublisherKey>> built_in_publisher_key(const std::wstring& path) {
  KORVEX_TRY_ASSIGN(auto resource, executable_publisher_key(path));
  if (resource) return resource;
  KORVEX_TRY_ASSIGN(const auto text, compiled_in_publisher_jwk(path));
  if (!text) return std::optional<PublisherKey>();
  auto key = load_publisher_key_from(*text);
  if (!key) return refuse("its compiled-in publisher key is not a key: " + error_line(key.error()));
  return std::optional<PublisherKey>(*key);
}

}  // namespace korvex
