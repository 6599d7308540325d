// The kit's own files. They sit in the job folder beside the updater's and are named so
// that none of them is ever taken for one of the updater's names.
#pragma once

#include <string_view>

namespace korvex::app {

// The updater's standard error of the last hand-over, kept for a run that ends before it
// records a result.
inline constexpr std::wstring_view kUpdaterOutputName = L"korvex-kit-updater-output.txt";
// The releases that failed on this machine, and the release handed over last.
inline constexpr std::wstring_view kReleaseRecordName = L"korvex-kit-releases.json";
// The newest feed statement accepted per channel, and when (app/feed_freshness.hpp).
inline constexpr std::wstring_view kFeedRecordName = L"korvex-kit-feeds.json";
// The probe that hand-over creates and removes beside Korvex.exe: the prefix, then the
// process id and a time stamp.
inline constexpr std::wstring_view kWriteProbePrefix = L"korvex-kit-write-probe-";

}  // namespace korvex::app
