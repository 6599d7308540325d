#include "release/internal/site_command_support.hpp"

#include "platform/files.hpp"
#include "platform/text.hpp"

namespace korvex::release {

std::string shown(const std::wstring& path) { return platform::narrow_lossy(path); }

RefusalOr<std::string> read_input(const std::wstring& path) {
  KORVEX_TRY_ASSIGN_WITH(std::string bytes, platform::read_whole_file(path),
                         refuse_with("cannot read " + shown(path) + ": "));
  return bytes;
}

RefusalOr<SigningKey> read_private_key(const std::wstring& path) {
  KORVEX_TRY_ASSIGN(const std::string text, read_input(path));
  KORVEX_TRY_ASSIGN_WITH(SigningKey key, load_signing_key(text),
                         refuse_with(shown(path) + " is not a private key: "));
  return key;
}

RefusalOr<void> write_output(const std::wstring& path, std::string_view bytes,
                             platform::Existing existing, platform::Access access) {
  KORVEX_TRY_WITH(platform::write_output_file(path, bytes, existing, access),
                  refuse_with("cannot write " + shown(path) + ": "));
  return {};
}

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

std::optional<std::uint64_t> whole_number(std::wstring_view text, std::uint64_t max) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - L'0');
  }
  if (value > max) return std::nullopt;
  return value;
}

}  // namespace korvex::release
