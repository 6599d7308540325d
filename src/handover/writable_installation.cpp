#include "handover/internal/writable_installation.hpp"

#include <windows.h>

#include "jobstate/kit_names.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "platform/text.hpp"

namespace korvex::app {

RefusalOr<void> check_installation_writable(const Installation& installation) {
  const std::string folder = platform::narrow_lossy(installation.folder);
  // Deleted when the handle closes, so that not even a crash leaves it behind; the DELETE
  // right that this takes is the one the updater needs for its staging copy.
  const std::wstring probe = platform::join_path(
      installation.folder, std::wstring(kWriteProbePrefix) + platform::unique_name_stamp());
  {
    const auto created = platform::open_file(probe, GENERIC_WRITE | DELETE, 0, CREATE_NEW,
                                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    if (!created) {
      return refuse(
          "The installation folder " + folder + " cannot be written by this user (" +
          created.error().text() +
          "), so Korvex-Updater.exe could not replace Korvex.exe there. Install Korvex per "
          "user (in %LOCALAPPDATA%\\Programs\\Korvex), or hand over from an elevated process.");
    }
  }  // closing the handle deletes the probe
  if (platform::exists(probe)) (void)platform::delete_file(probe);

  const auto application = platform::metadata(installation.application);
  if (application && (application->attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return refuse("Korvex.exe in " + folder +
                  " is read-only, so Korvex-Updater.exe could not replace it. Clear its "
                  "read-only attribute.");
  }
  // The probe's own access list let it be deleted; replacing Korvex.exe needs the right to
  // delete Korvex.exe itself (its DELETE right or the folder's right to delete children),
  // which a folder where users may add files but not change them does not give. A file
  // that another program holds open is no refusal: the updater waits for that.
  const auto replaceable =
      platform::open_file(installation.application, DELETE, platform::kShareAll, OPEN_EXISTING);
  if (!replaceable && replaceable.error() == platform::IoError::os(ERROR_ACCESS_DENIED)) {
    return refuse("Korvex.exe in " + folder + " cannot be replaced by this user (" +
                  replaceable.error().text() +
                  "), so Korvex-Updater.exe could not replace it there. Install Korvex per user "
                  "(in %LOCALAPPDATA%\\Programs\\Korvex), or hand over from an elevated "
                  "process.");
  }
  return {};
}

}  // namespace korvex::app
