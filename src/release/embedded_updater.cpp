#include "release/internal/embedded_updater.hpp"

#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/module_resource.hpp"
#include "platform/version_resource.hpp"
#include "release/internal/site_command_support.hpp"
#include "verify/embedded_names.hpp"
#include "verify/executable_key.hpp"
#include "verify/key_fingerprint.hpp"

namespace korvex::release {

using platform::Existing;

RefusalOr<std::optional<EmbeddedUpdater>> embedded_updater(const std::wstring& exe) {
  KORVEX_TRY_ASSIGN_WITH(const auto bytes,
                         platform::read_data_resource(exe, kEmbeddedUpdaterResource),
                         refuse_with("cannot read the resources of " + shown(exe) + ": "));
  if (!bytes) return std::optional<EmbeddedUpdater>();
  // The version resource is read from a file: the updater is written out for a moment.
  KORVEX_TRY_ASSIGN_WITH(const std::wstring temporary, platform::temporary_folder(),
                         refuse_with("no temporary folder: "));
  const std::wstring copy =
      temporary + L"korvex-release-embedded-" + platform::unique_name_stamp() + L".exe";
  KORVEX_TRY(write_output(copy, *bytes, Existing::refuse));
  const auto resource = platform::read_version_resource(copy);
  const auto key = executable_publisher_key(copy);
  (void)platform::delete_file(copy);
  if (!resource || !*resource) {
    return refuse("the Korvex-Updater.exe that " + shown(exe) +
                  " carries has no readable "
                  "version resource");
  }
  EmbeddedUpdater updater{platform::version_text((*resource)->file), std::nullopt};
  if (key && *key) updater.key = **key;
  return std::optional<EmbeddedUpdater>(std::move(updater));
}

RefusalOr<std::optional<std::string>> embedded_updater_line(const std::wstring& exe) {
  KORVEX_TRY_ASSIGN(const auto updater, embedded_updater(exe));
  if (!updater) return std::optional<std::string>();
  return std::optional<std::string>(
      "embedded updater: Korvex-Updater.exe " + updater->version + ", key " +
      (updater->key ? key_fingerprint(*updater->key).short_text() : std::string("unknown")));
}

}  // namespace korvex::release
