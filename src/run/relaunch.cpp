#include "run/relaunch.hpp"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "contract/contract_names.hpp"
#include "install/wait_for_parent_exit.hpp"
#include "platform/ascii.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "run/run_names.hpp"

namespace korvex {
namespace {

// An entry's name ends at the first '=' after its first character: entries such as
// "=C:=C:\\dir" begin with one.
std::wstring_view entry_name(std::wstring_view entry) {
  const std::size_t eq = entry.find(L'=', 1);
  return eq == std::wstring_view::npos ? entry : entry.substr(0, eq);
}

// The updater's variables that the child does not inherit: those of the NUITKA_ family,
// and KORVEX_AFTER_UPDATE, which it is given anew.
bool is_withheld_variable(std::wstring_view name) {
  return platform::starts_with_ignoring_ascii_case(name, kNuitkaPrefix) ||
         platform::equal_ignoring_ascii_case(name, kAfterUpdateVariable);
}

// CreateProcessW wants the entries of an environment block sorted by name, without regard
// to case, in Unicode order and whatever the locale: the order of CompareStringOrdinal
// with its case ignored, which compares the names upper-cased code unit by code unit.
bool name_before(std::wstring_view a, std::wstring_view b) {
  const std::wstring_view name_a = entry_name(a);
  const std::wstring_view name_b = entry_name(b);
  return CompareStringOrdinal(name_a.data(), static_cast<int>(name_a.size()), name_b.data(),
                              static_cast<int>(name_b.size()), TRUE) == CSTR_LESS_THAN;
}

}  // namespace

bool is_relaunch_eligible(StatusCode code) {
  switch (code) {
    case StatusCode::installed:
    case StatusCode::invalid_job:
    case StatusCode::invalid_key:
    case StatusCode::invalid_manifest:
    case StatusCode::verification_failed:
    case StatusCode::artifact_unavailable:
    case StatusCode::artifact_mismatch:
    case StatusCode::backup_blocked:
    case StatusCode::install_failed:
    case StatusCode::health_failed_rolled_back: return true;
    case StatusCode::parent_wait_failed:
    case StatusCode::parent_still_running:
    case StatusCode::health_failed:
    case StatusCode::rollback_failed: return false;
  }
  return false;
}

std::wstring relaunch_environment(const wchar_t* block) {
  std::vector<std::wstring_view> entries;
  if (block != nullptr) {
    for (const wchar_t* p = block; *p != L'\0';) {
      const std::wstring_view entry(p);
      if (!is_withheld_variable(entry_name(entry))) entries.push_back(entry);
      p += entry.size() + 1;
    }
  }
  const std::wstring after_update = std::wstring(kAfterUpdateVariable) + L"=1";
  entries.push_back(after_update);
  // Stable, so that entries whose names differ only in case keep the order they had.
  std::ranges::stable_sort(entries, name_before);

  std::wstring out;
  for (const std::wstring_view entry : entries) {
    out.append(entry);
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  return out;
}

void relaunch_application(const Job& job, const RunReport& report,
                          std::chrono::milliseconds parent_wait_timeout) {
  if (!report.result_recorded || !job.relaunch || !report.validated_target ||
      !is_relaunch_eligible(outcome_code(report.outcome))) {
    return;
  }
  // The application is never started while the process that asked for the update lives.
  if (!report.parent_waited && !wait_for_parent_exit(job.parent_pid, parent_wait_timeout)) return;
  if (GetSystemMetrics(SM_SHUTTINGDOWN) != 0) return;

  const std::wstring target_exe = platform::widen(job.target_exe);
  const auto canonical = platform::canonicalize(target_exe);
  if (!canonical || !platform::paths_equal(*canonical, *report.validated_target)) return;

  std::wstring environment;
  {
    platform::unique_environment_strings block(GetEnvironmentStringsW());
    environment = relaunch_environment(block.get());
  }

  platform::ProcessStart start;
  start.program = target_exe;
  start.command_line = L"\"" + target_exe + L"\"";
  start.working_folder = platform::parent_folder(target_exe);
  start.environment = std::move(environment);
  start.detached_from_console = true;
  start.new_process_group = true;
  // The child is never waited for; its handles are closed as the result goes out of scope.
  (void)platform::start_process(start);
}

}  // namespace korvex
