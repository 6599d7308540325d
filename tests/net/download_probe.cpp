// A stand-in for an application in mid-download, for the test that kills it: downloads
// the release of the envelope in the file named by its first argument into the job
// folder named by its second, straight to the server, and exits 0 when it is complete.
#include <windows.h>

#include <cstdio>

#include "online/download_release.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  auto envelope = korvex::platform::read_whole_file(argv[1]);
  if (!envelope) return 2;
  korvex::app::DownloadRequest request;
  request.envelope_text = *envelope;
  request.job_folder = korvex::platform::narrow_lossy(argv[2]);
  request.network.proxy.mode = korvex::net::ProxyMode::none;
  auto path = korvex::app::download_release(request);
  if (!path) {
    std::fprintf(stderr, "%s\n", path.error().line().c_str());
    return 1;
  }
  return 0;
}
