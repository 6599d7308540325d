#include "app/internal/carried_keys.hpp"

#include "verify/executable_key.hpp"
#include "verify/key_fingerprint.hpp"
#include "verify/key_rotation_proof.hpp"

namespace korvex::app {
namespace {

// The key that `what` ("the embedded korvex-app.dll") at `path` is built with.
RefusalOr<PublisherKey> key_of(const std::wstring& path, const std::string& what) {
  const auto key = built_in_publisher_key(path);
  if (!key) return refuse("cannot read the publisher key of " + what + ": " + key.error().message);
  if (!*key) return refuse(what + " holds no publisher key");
  return **key;
}

// A file built with the development key can be made by anyone; only a kit that itself
// accepts what that key signs loses nothing by taking it.
RefusalOr<void> check_not_development(const KeyFingerprint& carried, const std::string& what,
                                      const PublisherKey& kit_key) {
  const KeyFingerprint kit = key_fingerprint(kit_key);
  if (!carried.development_key || kit.development_key) return {};
  return refuse(what +
                " is built with the development key, whose private half is published; only a "
                "kit built with that key puts it in place, and this one is built with key " +
                kit.described());
}

}  // namespace

RefusalOr<void> check_carried_updater_key(const std::wstring& installed,
                                          const std::wstring& carried,
                                          std::optional<std::string_view> rotation,
                                          const PublisherKey& kit_key) {
  const std::string what = "the embedded Korvex-Updater.exe";
  KORVEX_TRY_ASSIGN(const PublisherKey new_key, key_of(carried, what));
  const KeyFingerprint new_fingerprint = key_fingerprint(new_key);
  KORVEX_TRY(check_not_development(new_fingerprint, what, kit_key));
  KORVEX_TRY_ASSIGN(const PublisherKey old_key,
                    key_of(installed, "the installed Korvex-Updater.exe"));
  if (old_key == new_key) return {};
  const std::string keys = what + " is built with key " + new_fingerprint.described() +
                           ", the installed one with key " + key_fingerprint(old_key).described();
  if (!rotation)
    return refuse(keys + ", and Korvex.exe carries no key rotation statement for them");
  if (auto proven = prove_key_rotation(*rotation, old_key, new_key); !proven) {
    return refuse(keys + ": " + proven.error().message);
  }
  return {};
}

RefusalOr<void> check_carried_dll_key(const std::wstring& carried, const PublisherKey& kit_key) {
  const std::string what = "the embedded korvex-app.dll";
  KORVEX_TRY_ASSIGN(const PublisherKey key, key_of(carried, what));
  return check_not_development(key_fingerprint(key), what, kit_key);
}

RefusalOr<void> check_carried_updater_key(const std::wstring& installed,
                                          const std::wstring& carried,
                                          std::optional<std::string_view> rotation) {
  KORVEX_TRY_ASSIGN(const PublisherKey kit_key, load_publisher_key());
  return check_carried_updater_key(installed, carried, rotation, kit_key);
}

RefusalOr<void> check_carried_dll_key(const std::wstring& carried) {
  KORVEX_TRY_ASSIGN(const PublisherKey kit_key, load_publisher_key());
  return check_carried_dll_key(carried, kit_key);
}

}  // namespace korvex::app
