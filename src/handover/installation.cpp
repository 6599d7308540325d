#include "handover/installation.hpp"

#include "contract/contract_names.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "platform/text.hpp"

namespace korvex::app {

RefusalOr<Installation> installation_of(const std::wstring& application) {
  const auto folder = platform::parent_folder(application);
  if (!folder) return refuse("The application's path has no folder.");
  Installation installation{application, *folder, platform::join_path(*folder, kUpdaterName)};
  const auto updater = platform::link_metadata(installation.updater);
  if (!updater) {
    return refuse("Korvex-Updater.exe is missing beside the application in " +
                  platform::narrow_lossy(*folder) + ": " + updater.error().text());
  }
  if (!updater->is_regular_file()) {
    return refuse("Korvex-Updater.exe beside the application in " +
                  platform::narrow_lossy(*folder) + " is not a regular file.");
  }
  return installation;
}

}  // namespace korvex::app
