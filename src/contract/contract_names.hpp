// The fixed names that the application and the updater share: the updater's command line,
// the job and the files of the job folder, and the environment that the relaunched
// application sees.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvex {

// The updater's program file, beside Korvex.exe.
inline constexpr std::wstring_view kUpdaterName = L"Korvex-Updater.exe";
inline constexpr std::wstring_view kJobOption = L"--job";
// Printed on standard error, with exit code 2, for any other command line: the kit runs a
// new updater without arguments and takes this line as the sign that it starts.
inline constexpr std::string_view kUsageLine =
    "Usage: Korvex-Updater.exe --job <absolute update-job.json>";
inline constexpr int kUsageExitCode = 2;
// The only version of the job format.
inline constexpr std::uint32_t kJobSchema = 1;

inline constexpr std::wstring_view kResultFileName = L"update-result.json";
// The result is written to update-result.json.tmp first, then renamed into place.
inline constexpr std::wstring_view kResultTemporaryExtension = L"json.tmp";
// Left by the application while an update is under way; the run deletes it, never makes it.
inline constexpr std::wstring_view kInProgressMarkerName = L"update-in-progress";
// A consumed job file, deleted at the end of the run: the prefix, digits and full stops,
// then the suffix.
inline constexpr std::string_view kConsumedJobPrefix = "update-job-";
inline constexpr std::string_view kConsumedJobSuffix = ".json";

// The message of an installed update in update-result.json.
inline constexpr std::string_view kInstalledMessage = "Update installed and verified.";

// Set to "1" for the relaunched application.
inline constexpr std::wstring_view kAfterUpdateVariable = L"KORVEX_AFTER_UPDATE";
}  // namespace korvex
