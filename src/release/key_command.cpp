#include "release/internal/key_command.hpp"

#include <optional>

#include "release/internal/site_command_support.hpp"
#include "verify/executable_key.hpp"
#include "verify/key_fingerprint.hpp"

namespace korvex::release {
namespace {

expected<std::string, CommandFailure> key_file_text(const std::wstring& path) {
  KORVEX_TRY_ASSIGN(std::string bytes, read_input(path));
  return bytes;
}

// The key text in the resources of the program or DLL at `file`.
expected<std::string, CommandFailure> carried_key_text(const std::wstring& file) {
  KORVEX_TRY_ASSIGN_WITH(auto text, executable_publisher_jwk(file),
                         refuse_with(shown(file) + ": "));
  if (!text) return refuse(shown(file) + " carries no publisher key resource");
  return std::move(*text);
}

// The kit, sign and this command read the resource; the updater verifies with the copy
// compiled into it. A file whose two copies hold different keys would pass every check
// and yet judge releases with another key than the one reported.
expected<void, CommandFailure> check_copies_agree(const std::wstring& file,
                                                  const std::string& resource_text,
                                                  const std::optional<std::string>& compiled_in) {
  if (!compiled_in) return {};
  const auto carried = load_publisher_key_from(resource_text);
  const auto verifying = load_publisher_key_from(*compiled_in);
  if (!carried || !verifying || *carried == *verifying) return {};
  return refuse(shown(file) + " carries key " + key_fingerprint(*carried).described() +
                " in its resource but verifies with key " +
                key_fingerprint(*verifying).described() +
                " compiled into it: build it again, both come from one KORVEX_PUBLISHER_JWK");
}

// The key of `file`: its resource, which must agree with the key compiled in beside it, or
// else the key compiled into a program on the kit.
expected<std::string, CommandFailure> key_text_of(const std::wstring& file) {
  KORVEX_TRY_ASSIGN_WITH(auto text, executable_publisher_jwk(file),
                         refuse_with(shown(file) + ": "));
  KORVEX_TRY_ASSIGN_WITH(auto compiled_in, compiled_in_publisher_jwk(file),
                         refuse_with(shown(file) + ": "));
  if (text) {
    KORVEX_TRY(check_copies_agree(file, *text, compiled_in));
    return std::move(*text);
  }
  if (!compiled_in) {
    return refuse(shown(file) +
                  " holds no publisher key: it neither carries the key resource "
                  "nor links the kit");
  }
  return std::move(*compiled_in);
}

}  // namespace

CommandResult key_report(const Options& options) {
  const auto of = options.value(L"of");
  const auto public_file = options.value(L"public");
  if (of.has_value() == public_file.has_value()) {
    return usage_error(own_words("give exactly one of --of and --public"));
  }
  const std::wstring file = of ? *of : *public_file;
  KORVEX_TRY_ASSIGN(const auto text, of ? key_text_of(file) : key_file_text(file));
  const auto key = load_publisher_key_from(text);
  if (!key) return refuse(shown(file) + " holds no valid key: " + error_line(key.error()));
  const KeyFingerprint fingerprint = key_fingerprint(*key);
  return shown(file) + ": key " + fingerprint.described() + ", JWK thumbprint SHA-256 " +
         fingerprint.sha256;
}

expected<std::string, CommandFailure> verification_key_text(const Options& options) {
  const auto public_file = options.value(L"public");
  const auto updater = options.value(L"updater");
  if (public_file.has_value() == updater.has_value()) {
    return usage_error(own_words("give exactly one of --public and --updater"));
  }
  return public_file ? key_file_text(*public_file) : carried_key_text(*updater);
}

}  // namespace korvex::release
