// The fixed names of an installation: the installed executable, the files made beside it
// and the self-test's arguments and report.
#pragma once

#include <string_view>

namespace korvex {

// The installed executable; the job names it in any ASCII case.
inline constexpr std::wstring_view kTargetName = L"Korvex.exe";
// The staging copy is this, then "{process id}-{nanoseconds}", beside the target.
inline constexpr std::wstring_view kStagingPrefix = L"Korvex.exe.new-";
// The rollback copy: the target with this extension, Korvex.exe.rollback.
inline constexpr std::wstring_view kRollbackExtension = L"exe.rollback";

// The self-test runs the new executable with this argument and a report path.
inline constexpr std::wstring_view kSelfTestArgument = L"--self-test";
// The report, in the temporary folder: "korvex-update-health-{process id}-{nanoseconds}.json".
inline constexpr std::wstring_view kHealthReportPrefix = L"korvex-update-health-";
inline constexpr std::wstring_view kHealthReportSuffix = L".json";

}  // namespace korvex
