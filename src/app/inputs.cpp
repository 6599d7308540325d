#include "app/internal/inputs.hpp"

#include "platform/text.hpp"

namespace korvex::app {

bool is_utf8(std::string_view text) {
  // widen turns each ill-formed sequence into U+FFFD, whose UTF-8 differs from the bytes
  // it replaced: the round trip is exact only for well-formed text.
  return platform::narrow_lossy(platform::widen(text)) == text;
}

RefusalOr<void> text_input(std::string_view what, std::string_view text) {
  if (!is_utf8(text)) return refuse(std::string(what) + " is not valid UTF-8.");
  return {};
}

RefusalOr<std::wstring> path_input(std::string_view what, std::string_view text) {
  if (auto checked = text_input(what, text); !checked) return unexpected(checked.error());
  return platform::widen(text);
}

}  // namespace korvex::app
