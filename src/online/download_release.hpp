// Downloading the release that check_for_update found, into the job folder, where
// hand_over takes it.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "errors/refusal.hpp"
#include "net/download_file.hpp"
#include "net/network_settings.hpp"
#include "records/records.hpp"

namespace korvex::app {

struct DownloadRequest {
  std::string envelope_text;  // the feed as check_for_update received it
  std::string channel{kStableChannel};
  std::string job_folder;  // absolute: the folder that hand_over is given
  net::NetworkSettings network = {};
  // At least every 256 KiB or 250 ms, and at the end; on the calling thread.
  std::function<void(const net::DownloadProgress&)> progress = nullptr;
  // Another thread may set it; the download then ends within a read (well under a second
  // while data flows) and can be resumed.
  const std::atomic<bool>* cancel = nullptr;
  // The same for a caller with a flag of its own (the C interface): asked before every
  // read of the body, on the downloading thread.
  std::function<bool()> cancelled = nullptr;
};

// The executable's name in the job folder: "Korvex-{version}.exe".
[[nodiscard]] std::wstring release_file_name(std::string_view version);

// Verifies the envelope again (the updater's checks, with the built-in key), then fetches
// the manifest's url into "Korvex-{version}.exe.partial" in the job folder, streaming it
// through SHA-256, never taking more than the signed size, after checking the free space
// against it. At the end it checks the size, "MZ" and the SHA-256, flushes, and renames
// the file to "Korvex-{version}.exe", whose absolute path it returns. A file that is not
// the release is deleted, with the updater's artifact_mismatch line where the updater has
// one. An interrupted or cancelled download keeps its partial file and the resume record
// beside it ("...partial.resume"), and the next call resumes it (net/download_file.hpp).
[[nodiscard]] RefusalOr<std::string> download_release(const DownloadRequest& request);

}  // namespace korvex::app
