#include "handover/kit_key.hpp"

#include "handover/internal/key_match.hpp"
#include "jobstate/inputs.hpp"
#include "platform/text.hpp"
#include "verify/executable_key.hpp"

namespace korvex::app {
namespace {

RefusalOr<std::optional<PublisherKey>> key_of_updater(const std::wstring& updater) {
  auto key = executable_publisher_key(updater);
  if (!key) {
    return refuse("Cannot read the publisher key of " + platform::narrow_lossy(updater) + ": " +
                  key.error().message);
  }
  return *key;
}

}  // namespace

RefusalOr<KeyFingerprint> kit_key() {
  KORVEX_TRY_ASSIGN(const PublisherKey key, load_publisher_key());
  return key_fingerprint(key);
}

RefusalOr<std::optional<KeyFingerprint>> updater_key(const std::string& updater_exe) {
  KORVEX_TRY_ASSIGN(const auto path, path_input("The updater's path", updater_exe));
  KORVEX_TRY_ASSIGN(const auto key, key_of_updater(path));
  if (!key) return std::optional<KeyFingerprint>();
  return std::optional<KeyFingerprint>(key_fingerprint(*key));
}

RefusalOr<void> check_updater_key(const std::wstring& updater) {
  KORVEX_TRY_ASSIGN(const PublisherKey own, load_publisher_key());
  // Only keys that are known to differ are refused: an updater whose key cannot be read
  // fails, if it fails, in its own words when it runs.
  const auto installed = executable_publisher_key(updater);
  if (!installed || !*installed || **installed == own) return {};
  return refuse("The kit was built with key " + key_fingerprint(own).described() +
                ", Korvex-Updater.exe with key " + key_fingerprint(**installed).described() +
                "; build both with the same KORVEX_PUBLISHER_JWK.");
}

}  // namespace korvex::app
