// Fuzz target: a manifest decoded and then checked by check_manifest, against the rules
// written out again here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record_target.hpp"
#include "verify/manifest_rules.hpp"

using namespace korvex;
using namespace korvex::fuzz;

namespace {

// Accepts a decimal number that fits in 32 bits, with an optional plus sign. The leading zero test
// looks at the first character while the sign is still there, so "05" is refused but "+05" is
// accepted.
bool is_number_part(std::string_view part) {
  if (part.empty()) return false;
  if (part.size() >= 2 && part[0] == '0') return false;
  // A lone "+" has to be caught here: with its sign removed it would be empty, pass the digit loop
  // and count as shorter than the limit.
  if (part == "+" || part == "-") return false;
  if (part[0] == '+') part.remove_prefix(1);
  for (const char c : part) {
    if (c < '0' || c > '9') return false;
  }
  // Compared as text: leading zeros removed, then by length and digits.
  const auto first = part.find_first_not_of('0');
  // Empty when the part is all zeros, so "0" passes below as shorter than the limit.
  const std::string_view significant =
      first == std::string_view::npos ? std::string_view() : part.substr(first);
  constexpr std::string_view largest = "4294967295";
  // Digit strings of equal length sort as their numbers do, so no conversion can overflow:
  // "999999999" passes by length, "4294967296" fails on its last digit.
  if (significant.size() != largest.size()) return significant.size() < largest.size();
  return significant <= largest;
}

bool is_valid_version(std::string_view version) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The index runs one past the last character so that the end closes the final part. "1.2." gives
  // "1", "2" and an empty part, which is_number_part refuses.
  for (std::size_t i = 0; i <= version.size(); ++i) {
    if (i == version.size() || version[i] == '.') {
      parts.push_back(version.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() != 3) return false;
  for (const auto part : parts) {
    if (!is_number_part(part)) return false;
  }
  return true;
}

bool is_sha256_text(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool is_valid_authority(std::string_view url) {
  std::string_view authority = url.substr(8);
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '/' || authority[i] == '?' || authority[i] == '#') {
      authority = authority.substr(0, i);
      break;
    }
  }
  if (authority.empty()) return false;
  for (const char c : authority) {
    if (c == '@' || c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') return false;
  }
  return true;
}

// The message of the first rule broken, or none.
std::optional<std::string> expected_message(const Manifest& m) {
  // The order of the tests is part of the rule: a manifest that breaks several gets the message of
  // the earliest, and the target compares that text exactly.
  if (m.schema != 1 || !(m.channel == "stable" || m.channel == "beta") ||
      m.platform != "windows-x64") {
    return "Release channel or platform does not match this updater.";
  }
  if (!is_valid_version(m.version)) return "Release version is invalid.";
  if (m.size < 1 || m.size > 2147483648ull || !is_sha256_text(m.sha256))
    return "Release size or SHA-256 is invalid.";
  if (m.url.size() < 8 || m.url.compare(0, 8, "https://") != 0)
    return "Release URL must use HTTPS.";
  if (!is_valid_authority(m.url)) return "Release URL or publication time is invalid.";
  // The emptiness test must come before back(), which is undefined on an empty string. The time
  // itself is not parsed.
  if (m.published_at.empty() || m.published_at.size() > 40 || m.published_at.back() != 'Z') {
    return "Release URL or publication time is invalid.";
  }
  return std::nullopt;
}

}  // namespace

// Every input passes the checks of the Manifest target; a decoded manifest then gets from
// check_manifest the outcome that the rules give, always with invalid_manifest on refusal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Manifest manifest;
  if (!check_record_input<Manifest>(as_text(data, size), &manifest)) return 0;
  const Status status = check_manifest(manifest);
  const std::optional<std::string> expected = expected_message(manifest);
  if (expected) {
    require(!status.has_value(), "check_manifest accepted a manifest that breaks a rule",
            *expected);
    // Reading error() is valid from here on, because the check above stops the run when the status
    // holds success.
    require(status.error().code == StatusCode::invalid_manifest,
            "check_manifest refused without invalid_manifest");
    require(status.error().message == *expected, "check_manifest gave the wrong message",
            status.error().message + " instead of " + *expected);
  } else {
    // The detail is built before require runs, even when the check holds, so error() is read only
    // if there is one.
    require(status.has_value(), "check_manifest refused a manifest that keeps every rule",
            status ? std::string() : status.error().message);
  }
  return 0;
}
