#include "online/download_release.hpp"

#include "handover/release_verification.hpp"
#include "jobstate/inputs.hpp"
#include "net/http_client.hpp"
#include "online/internal/offered_update.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

namespace korvex::app {

std::wstring release_file_name(std::string_view version) {
  return L"Korvex-" + platform::widen(version) + L".exe";
}

RefusalOr<std::wstring> download_offered(const OfferedRelease& release, const JobFolder& folder,
                                         std::string_view shown, bool& writers_checked,
                                         const DownloadRequest& request) {
  KORVEX_TRY(make_job_folder(folder, shown));
  // A folder that was missing when it was checked may have been made by another since.
  if (!writers_checked) {
    KORVEX_TRY(check_job_folder_writers(folder.path(), shown));
    writers_checked = true;
  }
  const Manifest& manifest = release.manifest;
  const std::wstring final_path = folder.file(release_file_name(manifest.version));

  net::DownloadTarget target{manifest.url, manifest.size, manifest.sha256, final_path};
  net::DownloadControl control;
  control.progress = request.progress;
  control.cancelled = [cancel = request.cancel, cancelled = request.cancelled] {
    return (cancel != nullptr && cancel->load()) || (cancelled && cancelled());
  };
  KORVEX_TRY_ASSIGN(auto client, net::HttpClient::open(request.network));
  KORVEX_TRY(net::download_file(client, target, control));
  return final_path;
}

RefusalOr<std::string> download_release(const DownloadRequest& request) {
  KORVEX_TRY_ASSIGN(auto envelope, decode_envelope(request.envelope_text));
  KORVEX_TRY(text_input("The channel", request.channel));
  bool writers_checked = false;
  KORVEX_TRY_ASSIGN(const auto folder, absolute_job_folder(request.job_folder, &writers_checked));
  KORVEX_TRY_ASSIGN(auto manifest, open_envelope(envelope, request.channel));
  const OfferedRelease release{.envelope_text = request.envelope_text,
                               .envelope = std::move(envelope),
                               .manifest = std::move(manifest),
                               .channel = request.channel,
                               .source = "the application"};
  KORVEX_TRY_ASSIGN(const auto downloaded, download_offered(release, folder, request.job_folder,
                                                            writers_checked, request));
  return platform::narrow_lossy(downloaded);
}

}  // namespace korvex::app
