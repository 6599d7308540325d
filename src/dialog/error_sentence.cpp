#include "dialog/error_sentence.hpp"

#include <array>
#include <string_view>

namespace korvex::dialog {

Text error_sentence(const Refusal& refusal) {
  if (refusal.code) {
    switch (*refusal.code) {
      // The release or its file is not what its publisher signed.
      case StatusCode::invalid_manifest:
      case StatusCode::invalid_key:
      case StatusCode::verification_failed:
      case StatusCode::artifact_mismatch: return Text::error_release;
      case StatusCode::artifact_unavailable: return Text::error_network;
      default: return Text::error_other;
    }
  }
  const std::string_view line = refusal.message;
  // A network that sends every connection to its sign-in page first answers an https
  // request with a certificate that is not the update server's.
  constexpr std::array kPortal = {std::string_view("The server's certificate for "),
                                  std::string_view("The secure connection to ")};
  for (const std::string_view start : kPortal) {
    if (line.starts_with(start)) return Text::error_captive_portal;
  }
  constexpr std::array kNetwork = {
      std::string_view("Cannot reach "),    std::string_view("Cannot read https"),
      std::string_view("The server at "),   std::string_view("The feed at "),
      std::string_view("The download of "), std::string_view("The proxy")};
  for (const std::string_view start : kNetwork) {
    if (line.starts_with(start)) return Text::error_network;
  }
  constexpr std::array kDisk = {std::string_view("Not enough free space"),
                                std::string_view("Cannot read the free space"),
                                std::string_view("Cannot write ")};
  for (const std::string_view start : kDisk) {
    if (line.starts_with(start)) return Text::error_disk;
  }
  return Text::error_other;
}

}  // namespace korvex::dialog
