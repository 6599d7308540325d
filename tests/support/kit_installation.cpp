#include "support/kit_installation.hpp"

#include <gtest/gtest.h>

#include "handover/internal/hand_over_installation.hpp"
#include "support/downloaded_release.hpp"
#include "support/test_app.hpp"

namespace korvex::test {

FolderContents folder_contents(const std::wstring& folder) {
  FolderContents contents;
  for (const std::wstring& name : list_folder(folder)) {
    const std::wstring path = folder + L"\\" + name;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    contents[name] = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? std::nullopt : read_file(path);
  }
  return contents;
}

KitInstallation::KitInstallation() {
  copy_file(test_app(1), target);
  copy_file(test_app(2), staged);
  envelope = signed_envelope_for(staged, test_app_version(2));
  write_file(result_file, kEarlierResult);
}

app::HandOverRequest KitInstallation::request() const {
  return {.job_folder = utf8(job_folder),
          .downloaded_exe = utf8(staged),
          .envelope_text = envelope,
          .channel = "stable",
          .relaunch = true,
          .application_version = "1.0.0"};
}

RefusalOr<app::HandedOver> KitInstallation::hand_over(
    const app::HandOverRequest& request, const std::optional<std::wstring>& application) const {
  auto installation = app::installation_of(application.value_or(target));
  if (!installation) return unexpected(installation.error());
  return app::hand_over_installation(*installation, request);
}

std::pair<FolderContents, FolderContents> KitInstallation::contents() const {
  return {folder_contents(job_folder), folder_contents(install_folder)};
}

}  // namespace korvex::test
