#include "online/download_release.hpp"

#include "handover/release_verification.hpp"
#include "jobstate/inputs.hpp"
#include "net/http_client.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "verify/open_release.hpp"

namespace korvex::app {

std::wstring release_file_name(std::string_view version) {
  return L"Korvex-" + platform::widen(version) + L".exe";
}

RefusalOr<std::string> download_release(const DownloadRequest& request) {
  KORVEX_TRY_ASSIGN(const auto envelope, decode_envelope(request.envelope_text));
  KORVEX_TRY(text_input("The channel", request.channel));
  KORVEX_TRY(absolute_job_folder(request.job_folder));
  KORVEX_TRY_ASSIGN(const Manifest release, open_release(envelope, request.channel));
  KORVEX_TRY_ASSIGN(const auto folder, made_job_folder(request.job_folder));
  const std::wstring final_path = folder.file(release_file_name(release.version));

  net::DownloadTarget target{release.url, release.size, release.sha256, final_path};
  net::DownloadControl control;
  control.progress = request.progress;
  control.cancelled = [cancel = request.cancel, cancelled = request.cancelled] {
    return (cancel != nullptr && cancel->load()) || (cancelled && cancelled());
  };
  KORVEX_TRY_ASSIGN(auto client, net::HttpClient::open(request.network));
  KORVEX_TRY(net::download_file(client, target, control));
  return platform::narrow_lossy(final_path);
}

}  // namespace korvex::app
