#include "install/run_health_check.hpp"

#include <windows.h>

#include "install/install_names.hpp"
#include "platform/clock.hpp"
#include "platform/command_line.hpp"
#include "platform/error_text.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "platform/process.hpp"
#include "platform/unique_handle.hpp"
#include "records/json_decoder.hpp"
#include "verify/check_staged_executable.hpp"

namespace korvex {
namespace {

constexpr const char* kDidNotPass =
    "The new executable did not pass its offline release health check.";

UpdateError health_failed(std::string message) {
  return {StatusCode::health_failed, std::move(message)};
}

platform::IoResult<std::wstring> temporary_folder() {
  // GetTempPath2W, which gives processes running as SYSTEM a folder of their own, exists
  // only on newer systems (and not in Wine), so it is looked up rather than linked.
  using GetTempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  const auto get_temp_path_2 =
      kernel32 == nullptr ? nullptr
                          : reinterpret_cast<GetTempPath2>(
                                reinterpret_cast<void*>(GetProcAddress(kernel32, "GetTempPath2W")));
  std::wstring folder(MAX_PATH + 1, L'\0');
  const DWORD length = get_temp_path_2 != nullptr
                           ? get_temp_path_2(static_cast<DWORD>(folder.size()), folder.data())
                           : GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  if (length == 0) return unexpected(platform::IoError::last());
  folder.resize(length);
  return folder;
}

// The self-test inherits the null device as its standard handles and nothing else: any
// other inheritable handle of the updater, such as a pipe that a caller reads the
// updater's standard error from, would be held open by a self-test that outlives it.
platform::IoResult<platform::StartedProcess> start_self_test(const std::wstring& target,
                                                             const std::wstring& report) {
  const std::wstring arguments[] = {std::wstring(kSelfTestArgument), report};
  return platform::start_process({
      .program = target,
      .command_line = platform::build_command_line(target, arguments),
      .working_folder = std::nullopt,  // the updater's, and its environment too
      .environment = std::nullopt,
      .creation_flags = CREATE_NO_WINDOW,
  });
}

// The report as the self-test left it, or why it could not be read; the file is deleted
// either way.
platform::IoResult<std::string> take_report(const std::wstring& report) {
  auto bytes = platform::read_whole_file(report);
  (void)platform::delete_file(report);
  return bytes;
}

bool says_ok(const JsonValue& report) {
  const auto* members = std::get_if<JsonObject>(&report.value);
  if (members == nullptr) return false;
  const JsonValue* ok = members->find("ok");
  if (ok == nullptr) return false;
  const auto* flag = std::get_if<bool>(&ok->value);
  return flag != nullptr && *flag;
}

}  // namespace

Result<std::wstring> health_report_path() {
  const auto folder = temporary_folder();
  if (!folder) {
    return fail(StatusCode::health_failed,
                "Cannot start release health check: " + folder.error().text());
  }
  return platform::join_path(*folder, std::wstring(kHealthReportPrefix) +
                                          platform::unique_name_stamp() +
                                          std::wstring(kHealthReportSuffix));
}

Status run_health_check(const std::wstring& target, const Manifest& manifest,
                        std::chrono::milliseconds timeout, std::chrono::milliseconds poll) {
  const auto report = health_report_path();
  if (!report) return unexpected(report.error());

  auto started_self_test = start_self_test(target, *report);
  if (!started_self_test) {
    return unexpected(
        health_failed("Cannot start release health check: " + started_self_test.error().text()));
  }
  const platform::unique_process& process = started_self_test->process;

  const auto started = platform::MonotonicClock::now();
  for (;;) {
    const DWORD state = WaitForSingleObject(process.get(), 0);
    if (state == WAIT_OBJECT_0) break;
    if (state != WAIT_TIMEOUT) {
      return unexpected(health_failed(platform::IoError::last().text()));
    }
    if (platform::MonotonicClock::now() - started >= timeout) {
      TerminateProcess(process.get(), 1);
      WaitForSingleObject(process.get(), INFINITE);
      (void)platform::delete_file(*report);
      return unexpected(health_failed("Release health check timed out."));
    }
    platform::pause_for(poll);
  }

  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process.get(), &exit_code)) {
    return unexpected(health_failed(platform::IoError::last().text()));
  }

  // A missing report wins over an unparsable one, that over the exit code, and the exit
  // code over the report's verdict.
  const auto bytes = take_report(*report);
  if (!bytes) {
    return unexpected(health_failed("Release health report is missing: " + bytes.error().text()));
  }
  const auto value = decode_json_value(*bytes);
  if (!value) return unexpected(health_failed(value.error().text()));
  if (exit_code != 0) return unexpected(health_failed(kDidNotPass));
  if (!says_ok(*value)) return unexpected(health_failed(kDidNotPass));

  // The self-test ran the file at the target path; it must still be the signed release.
  if (auto checked = check_staged_executable(target, manifest); !checked) {
    return unexpected(health_failed(std::move(checked.error().message)));
  }
  return {};
}

}  // namespace korvex
