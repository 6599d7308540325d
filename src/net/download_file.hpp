// The download of a release's executable: streamed into a partial file and hashed as it
// is written, never longer than the signed size, resumed where an earlier call stopped,
// and given its final name only after its size, "MZ" and SHA-256 match.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "errors/refusal.hpp"
#include "net/http_client.hpp"

namespace korvex::net {

struct DownloadProgress {
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  double bytes_per_second = 0;  // over this call's transfer so far
};

struct DownloadTarget {
  std::string url;
  std::uint64_t size = 0;   // signed
  std::string sha256;       // signed, lower-case hex
  std::wstring final_path;  // Korvex-{version}.exe
};

struct DownloadControl {
  // Called at least every `progress_bytes` bytes or `progress_interval`, and at the end.
  std::function<void(const DownloadProgress&)> progress;
  // Asked before every read and every 50 ms while the network is waited for, from the
  // name's resolution to a stalled body; true ends the download within that, and it can
  // be resumed.
  std::function<bool()> cancelled;
  std::uint64_t progress_bytes = 256 * 1024;
  std::chrono::milliseconds progress_interval{250};
  // How often the partial file is flushed and its resume record written: after this many
  // bytes or this long, whichever comes first, so that a killed process loses little on a
  // slow line and a fast one is not held up by flushes.
  std::uint64_t checkpoint_bytes = 32 * 1024 * 1024;
  std::chrono::milliseconds checkpoint_interval{2000};
};

// "{final}.partial" and its resume record "{final}.partial.resume".
[[nodiscard]] std::wstring partial_path(const std::wstring& final_path);
[[nodiscard]] std::wstring resume_record_path(const std::wstring& final_path);

// Fetches the target into `final_path`. A file already there that is the release is
// taken as it is. A partial from an earlier call with a resume record for the same
// release is continued with Range and If-Range; only an exact 206 for its rest is
// appended, and a 200, a 416, another range or a changed validator start again from zero
// (once per call). A transfer that stops (the connection dropped or stalled, or cancel)
// keeps the partial and its record and is refused with "The download of {url} stopped at
// 4.2 MiB of 60.0 MiB...; the next call resumes it."; so does one slower than the client's
// `minimum_rate` ("...: fewer than 4.0 KiB/s over 60 s; the next call resumes it."); a body that is
// not the release (too long, not "MZ", the wrong digest, a status that is no download) deletes
// both.
[[nodiscard]] RefusalOr<void> download_file(HttpClient& client, const DownloadTarget& target,
                                            const DownloadControl& control);

}  // namespace korvex::net
