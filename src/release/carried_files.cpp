#include "release/internal/carried_files.hpp"

#include <type_traits>
#include <utility>

#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/module_resource.hpp"
#include "platform/output_file.hpp"
#include "platform/text.hpp"
#include "platform/version_resource.hpp"
#include "release/internal/site_command_support.hpp"
#include "verify/embedded_names.hpp"
#include "verify/executable_key.hpp"
#include "verify/key_fingerprint.hpp"
#include "verify/key_rotation_proof.hpp"

namespace korvex::release {
namespace {

// A resource of a program or DLL is read from a file: the embedded one is written out for
// a moment, and `read` reads it there.
template <class Read>
RefusalOr<std::invoke_result_t<Read, const std::wstring&>> read_written_out(
    const std::string& bytes, Read read) {
  KORVEX_TRY_ASSIGN_WITH(const auto temporary, platform::temporary_folder(),
                         refuse_with("no temporary folder: "));
  const std::wstring copy =
      temporary + L"korvex-release-embedded-" + platform::unique_name_stamp() + L".bin";
  KORVEX_TRY(write_output(copy, bytes, platform::Existing::refuse));
  auto result = read(copy);
  (void)platform::delete_file(copy);
  return result;
}

RefusalOr<std::optional<std::string>> resource(const std::wstring& exe, const wchar_t* name) {
  KORVEX_TRY_ASSIGN_WITH(auto bytes, platform::read_data_resource(exe, name),
                         refuse_with("cannot read the resources of " + shown(exe) + ": "));
  return bytes;
}

std::string described(const std::optional<PublisherKey>& key) {
  return key ? key_fingerprint(*key).described() : std::string("unknown");
}

}  // namespace

RefusalOr<CarriedFiles> read_carried_files(const std::wstring& exe) {
  CarriedFiles carried;
  KORVEX_TRY_ASSIGN(const auto updater, resource(exe, kEmbeddedUpdaterResource));
  KORVEX_TRY_ASSIGN(const auto dll, resource(exe, kEmbeddedDllResource));
  KORVEX_TRY_ASSIGN(carried.rotation, resource(exe, kEmbeddedRotationResource));
  if (updater) {
    KORVEX_TRY_ASSIGN(auto read, read_written_out(*updater, [](const std::wstring& copy) {
                        return std::pair(platform::read_version_resource(copy),
                                         built_in_publisher_key(copy));
                      }));
    const auto& [version, key] = read;
    if (!version || !*version) {
      return refuse("the Korvex-Updater.exe that " + shown(exe) +
                    " carries has no readable version resource");
    }
    carried.updater = CarriedUpdater{platform::version_text((*version)->file), std::nullopt};
    if (key && *key) carried.updater->key = **key;
  }
  if (dll) {
    KORVEX_TRY_ASSIGN(const auto key, read_written_out(*dll, [](const std::wstring& copy) {
                        return built_in_publisher_key(copy);
                      }));
    carried.dll_key = key && *key ? *key : std::optional<PublisherKey>();
  }
  return carried;
}

RefusalOr<std::vector<std::string>> carried_report(
    const std::wstring& exe, const std::optional<PublisherKey>& installed_key) {
  KORVEX_TRY_ASSIGN(const CarriedFiles carried, read_carried_files(exe));
  std::vector<std::string> lines;
  const auto& updater = carried.updater;
  if (updater) {
    lines.push_back("embedded updater: Korvex-Updater.exe " + updater->version + ", key " +
                    described(updater->key));
  }
  const std::string carries = shown(exe) + " carries ";
  if (carried.rotation) {
    if (!updater || !updater->key) {
      return refuse(carries +
                    "a key rotation statement but no Korvex-Updater.exe with a key "
                    "to prove it");
    }
    const auto proven = prove_key_rotation(*carried.rotation, *updater->key);
    if (!proven)
      return refuse(carries + "Korvex-Updater.exe " + updater->version + ": " +
                    proven.error().message);
    lines.push_back("key rotation: from " + proven->from.described() + " to " +
                    proven->to.described() + ", signed with the new key");
  }
  if (!installed_key) return lines;

  // An installation that takes the release puts these files in place at its next start.
  const KeyFingerprint installed = key_fingerprint(*installed_key);
  const std::string taken = "a release for installations with key " + installed.described() +
                            " may not carry it, since the development key's private half is "
                            "published";
  if (updater) {
    const std::string named = carries + "Korvex-Updater.exe " + updater->version;
    if (!updater->key) return refuse(named + ", which holds no publisher key");
    const KeyFingerprint key = key_fingerprint(*updater->key);
    if (key.development_key && !installed.development_key) {
      return refuse(named + " built with the development key: " + taken);
    }
    if (*updater->key != *installed_key) {
      const std::string keys =
          named + " built with key " + key.described() + ", not with key " + installed.described();
      if (!carried.rotation) {
        return refuse(keys +
                      ", and no key rotation statement (korvex-release rotation writes it; "
                      "korvex_embed_updater's ROTATION embeds it)");
      }
      if (auto proven = prove_key_rotation(*carried.rotation, *installed_key, *updater->key);
          !proven) {
        return refuse(keys + ": " + proven.error().message);
      }
    }
  }
  if (carried.dll_key) {
    if (!*carried.dll_key) return refuse(carries + "korvex-app.dll, which holds no publisher key");
    if (key_fingerprint(**carried.dll_key).development_key && !installed.development_key) {
      return refuse(carries + "korvex-app.dll built with the development key: " + taken);
    }
  }
  return lines;
}

}  // namespace korvex::release
