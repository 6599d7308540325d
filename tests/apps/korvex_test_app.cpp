// A stand-in for Korvex.exe in tests and in the demo, and the reference integration of the
// application's kit (src/app): two builds differing in KORVEX_TEST_APP_VERSION give an old
// and a new release.
//
//   (no arguments)         writes its start record beside itself, then exits 0, or
//                          stays until terminated when KORVEX_TEST_STAY is 1. With
//                          KORVEX_TEST_JOB_FOLDER set, the record holds what the kit reads
//                          from update-result.json there ("last_update"); while the kit
//                          says that an update is in progress there, the app does not
//                          start: its record says "update_in_progress" and it exits 0.
//                          Otherwise it refreshes the updater it carries first, and the
//                          record says what happened ("updater_refresh").
//   --self-test REPORT     recognised through the kit; behaves as KORVEX_TEST_SELF_TEST
//                          says. Through the kit's self-test helper:
//                            pass (the default)  {"ok": true, "version": ...}, exits 0
//                            fail                the check says false: "ok" false, exits 1
//                            throw               the check throws: "ok" false, exits 1
//                          Written as they stand, as a faulty release would:
//                            exit1               writes {"ok": true}, exits 1
//                            ok_false            writes {"ok": false}, exits 0
//                            no_report           writes nothing, exits 0
//                            not_json            writes {"ok":true} x, exits 0
//                            hang                writes {"ok": true}, never exits
//                            child_{mode}        first starts this program again as
//                                                --hold-open on its own image, waits until
//                                                that child holds it, then acts as {mode}
//                            breakaway_{mode}    first starts this program again as
//                                                --broke-away, out of its jobs, as a crash
//                                                reporter does, waits for it and fails (exit
//                                                9) when that cannot be started or fails;
//                                                then acts as {mode}
//                          KORVEX_TEST_SELF_TEST_REPORT replaces the text of a written
//                          report, KORVEX_TEST_SELF_TEST_EXIT the exit code; either writes
//                          the report as it stands.
//   --update               what the application does with a downloaded release: finds
//                          envelope.json and the one .exe file in KORVEX_TEST_JOB_FOLDER,
//                          checks them through the kit and hands over to the updater
//                          (channel stable, relaunch, its own version, the record of failed
//                          releases in the job folder). On success it prints "handed over:"
//                          and the job file, then "updater job:" and where the updater runs
//                          (none, broke_away, in_application_job), on standard output and
//                          exits 0 a moment later
//                          (KORVEX_TEST_LINGER_MS, default 1000) or, with
//                          KORVEX_TEST_EXIT_WHEN set, once that file exists. A refusal is
//                          printed on standard error as the kit's line; the application
//                          keeps running, writes its start record ("update_refused") and
//                          exits 0.
//   --update FEED_URL      the same through the network, as an application updates: the
//                          kit's update_now with the feed at FEED_URL (channel stable, its
//                          own version, the job folder KORVEX_TEST_JOB_FOLDER), printing
//                          "feed:" with the answer and the rollout percentage, "download:"
//                          lines from the kit's progress and, below 100 % and above 0 %,
//                          "rollout:" with the installation id and its bucket for the
//                          release. A hand-over is printed and ends as above; no update
//                          writes the start record ("update_check", the answer) and exits
//                          0; a refusal as above.
//   --refresh              refreshes the updater and the DLL that this build carries
//                          (korvex-test-app-{2,3}-carrying embed them) through the kit with
//                          KORVEX_TEST_JOB_FOLDER, prints "updater: " and "dll: " with what
//                          happened on standard output and exits 0. With
//                          KORVEX_TEST_REFRESH_STOP_AT set to half_written, staged,
//                          previous_kept, replaced, checked, dll_checked or dll_aside, the
//                          process kills itself after that step.
//   --hold-open FILE READY opens FILE for reading without delete sharing, creates READY
//                          and then waits until it is terminated.
//   --broke-away           writes its start record to KORVEX_TEST_HELPER_RECORD and
//                          nowhere else, and exits 0.
//   --job JOB              a stand-in for the updater: exits 2, with KORVEX_TEST_EXIT_WHEN
//                          set once that file exists.
//
// In every mode KORVEX_TEST_START_RECORD, when set, names a further place for the start
// record. The record is a JSON object: "version", "process_id", "command_line", "arguments",
// "working_folder", "standard_handles" (the file type of input, output and error),
// "console_window" (whether its console has a window), "in_job" (whether it runs in a job
// object), "probe_handle" (the path that the handle
// whose value KORVEX_TEST_PROBE_HANDLE gives names in this process, or null),
// "environment" (every variable), "module_path" (as GetModuleFileNameW gives it),
// "after_update" (the kit's started_after_update) and, in the modes that set them,
// "last_update" and "update_refused". It is written to a temporary name and renamed into
// place, so that a reader never sees half a record.
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit.hpp"
#include "contract/contract_names.hpp"
#include "jobstate/installation_id.hpp"
#include "net/byte_size_text.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/module_resource.hpp"
#include "platform/path_rules.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "records/json_writer.hpp"
#include "verify/rollout.hpp"

#ifndef KORVEX_TEST_APP_VERSION
#error "KORVEX_TEST_APP_VERSION must name the version of this build"
#endif

namespace {

namespace app = korvex::app;
using korvex::platform::narrow_lossy;
using korvex::platform::widen;

constexpr const wchar_t* kStartRecordName = L"korvex-test-app-start.json";

// Members of the start record beyond those of every start, as raw JSON values.
using ExtraMembers = std::vector<std::pair<std::string, std::string>>;

std::string json_string(std::string_view text) { return korvex::render_json_string(text); }
std::string json_string(std::wstring_view text) { return json_string(narrow_lossy(text)); }

std::optional<std::wstring> variable(const wchar_t* name) {
  const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
  value.resize(length);
  return value;
}

std::wstring own_path() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

std::wstring folder_of(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring(L".") : path.substr(0, separator);
}

bool write_file(const std::wstring& path, std::string_view bytes) {
  const auto file = korvex::platform::open_file(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
  if (!file) return false;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return korvex::platform::write_all(file->get(), {data, bytes.size()}).has_value();
}

std::string handle_type(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "none";
  switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR: return "char";
    case FILE_TYPE_DISK: return "disk";
    case FILE_TYPE_PIPE: return "pipe";
    default: return "unknown";
  }
}

std::string probe_handle() {
  const auto value = variable(L"KORVEX_TEST_PROBE_HANDLE");
  if (!value) return "null";
  const auto handle = reinterpret_cast<HANDLE>(
      static_cast<std::uintptr_t>(std::wcstoull(value->c_str(), nullptr, 10)));
  std::wstring path(32768, L'\0');
  const DWORD length =
      GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
  if (length == 0 || length >= path.size()) return "null";
  path.resize(length);
  return json_string(path);
}

bool in_job() {
  BOOL in_job = FALSE;
  return IsProcessInJob(GetCurrentProcess(), nullptr, &in_job) && in_job;
}

std::string environment() {
  std::string out = "{";
  wchar_t* block = GetEnvironmentStringsW();
  bool first = true;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    // Names such as "=C:" begin with their own equals sign.
    const std::size_t equals = text.find(L'=', 1);
    if (equals == std::wstring_view::npos) continue;
    out += first ? "\n    " : ",\n    ";
    first = false;
    out += json_string(text.substr(0, equals)) + ": " + json_string(text.substr(equals + 1));
  }
  FreeEnvironmentStringsW(block);
  return out + "\n  }";
}

std::string start_record(int argc, wchar_t** argv, const ExtraMembers& extra) {
  std::string arguments = "[";
  for (int i = 1; i < argc; ++i) {
    if (i > 1) arguments += ", ";
    arguments += json_string(std::wstring_view(argv[i]));
  }
  arguments += "]";
  std::wstring working_folder(32768, L'\0');
  working_folder.resize(
      GetCurrentDirectoryW(static_cast<DWORD>(working_folder.size()), working_folder.data()));
  std::string record =
      "{\n  \"version\": " + json_string(std::string_view(KORVEX_TEST_APP_VERSION)) +
      ",\n  \"process_id\": " + std::to_string(GetCurrentProcessId()) +
      ",\n  \"command_line\": " + json_string(std::wstring_view(GetCommandLineW())) +
      ",\n  \"arguments\": " + arguments +
      ",\n  \"working_folder\": " + json_string(working_folder) + ",\n  \"standard_handles\": [" +
      json_string(handle_type(STD_INPUT_HANDLE)) + ", " +
      json_string(handle_type(STD_OUTPUT_HANDLE)) + ", " +
      json_string(handle_type(STD_ERROR_HANDLE)) + "]" +
      ",\n  \"console_window\": " + (GetConsoleWindow() != nullptr ? "true" : "false") +
      ",\n  \"in_job\": " + (in_job() ? "true" : "false") +
      ",\n  \"probe_handle\": " + probe_handle() + ",\n  \"environment\": " + environment() +
      ",\n  \"module_path\": " + json_string(own_path()) +
      ",\n  \"after_update\": " + (app::started_after_update() ? "true" : "false");
  for (const auto& [name, value] : extra) record += ",\n  " + json_string(name) + ": " + value;
  return record + "\n}\n";
}

// A test that polls the record holds it open for a moment, and Wine (as Windows without
// POSIX renames) refuses to rename over an open file: the rename is tried again for a
// while (two seconds) before the record counts as lost.
bool publish(const std::wstring& path, const std::string& record) {
  const std::wstring temporary = path + L".tmp-" + std::to_wstring(GetCurrentProcessId());
  if (!write_file(temporary, record)) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (MoveFileExW(temporary.c_str(), path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    if (GetLastError() != ERROR_ACCESS_DENIED && GetLastError() != ERROR_SHARING_VIOLATION) break;
    Sleep(20);
  }
  DeleteFileW(temporary.c_str());
  return false;
}

// A launcher or helper that a self-test leaves running keeps its executable in use. The
// child opens its image itself, since Wine, unlike Windows, lets the file of a running
// program be replaced. Its start record, written last, replaces that of the self-test.
bool start_holding_child(const std::wstring& report) {
  const std::wstring self = own_path();
  const std::wstring ready = report + L".child-ready";
  const auto child = korvex::platform::start_process({
      .program = self,
      .command_line = L"\"" + self + L"\" --hold-open \"" + self + L"\" \"" + ready + L"\"",
      .working_folder = std::nullopt,
      .environment = std::nullopt,
      .start_hidden = true,
  });
  if (!child) return false;
  bool holding = false;
  while (!holding && WaitForSingleObject(child->process.get(), 20) == WAIT_TIMEOUT) {
    holding = GetFileAttributesW(ready.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  DeleteFileW(ready.c_str());
  return holding;
}

// A helper that leaves the self-test's jobs, started as a crash reporter or an installer
// helper would: it must break away, and the start fails where a job refuses that.
bool run_breakaway_helper() {
  const std::wstring self = own_path();
  const auto helper = korvex::platform::start_process({
      .program = self,
      .command_line = L"\"" + self + L"\" --broke-away",
      .working_folder = std::nullopt,
      .environment = std::nullopt,
      .start_hidden = true,
      .breakaway = korvex::platform::Breakaway::required,
  });
  if (!helper) return false;
  if (WaitForSingleObject(helper->process.get(), 60000) != WAIT_OBJECT_0) return false;
  DWORD exit_code = 1;
  return GetExitCodeProcess(helper->process.get(), &exit_code) && exit_code == 0;
}

// The start record beside the app, where tests and the demo read it.
bool publish_beside_itself(const std::string& record) {
  return publish(folder_of(own_path()) + L"\\" + kStartRecordName, record);
}

// What the kit reads from update-result.json in the job folder, as a JSON value.
std::string last_update() {
  const auto folder = variable(L"KORVEX_TEST_JOB_FOLDER");
  if (!folder) return "null";
  const auto read = app::read_last_update(narrow_lossy(*folder), KORVEX_TEST_APP_VERSION);
  if (!read) return "{\"error\": " + json_string(read.error().line()) + "}";
  if (!read->outcome) {
    if (read->updater_output) {
      return "{\"outcome\": \"none\", \"updater_output\": " + json_string(*read->updater_output) +
             "}";
    }
    return "{\"outcome\": \"none\"}";
  }
  if (const auto* installed = std::get_if<korvex::Installed>(&*read->outcome)) {
    return "{\"outcome\": \"installed\", \"version\": " + json_string(installed->version) +
           ", \"runs_installed_version\": " +
           (read->runs_installed_version.value_or(false) ? "true" : "false") + "}";
  }
  const auto& failure = std::get<korvex::UpdateError>(*read->outcome);
  return "{\"outcome\": \"failed\", \"code\": " +
         json_string(korvex::status_code_text(failure.code)) +
         ", \"message\": " + json_string(failure.message) + "}";
}

int self_test(const std::string& report) {
  std::wstring mode = variable(L"KORVEX_TEST_SELF_TEST").value_or(L"pass");
  if (mode.starts_with(L"child_")) {
    if (!start_holding_child(widen(report))) return 8;
    mode.erase(0, std::wstring_view(L"child_").size());
  }
  if (mode.starts_with(L"breakaway_")) {
    if (!run_breakaway_helper()) return 9;
    mode.erase(0, std::wstring_view(L"breakaway_").size());
  }
  const auto replaced = variable(L"KORVEX_TEST_SELF_TEST_REPORT");
  const auto code = variable(L"KORVEX_TEST_SELF_TEST_EXIT");
  if (!replaced && !code) {
    if (mode == L"pass") {
      return app::run_self_test(report, [](std::vector<app::ReportMember>& members) {
        members.push_back({"version", std::string(KORVEX_TEST_APP_VERSION)});
        return true;
      });
    }
    if (mode == L"fail") {
      return app::run_self_test(report, [](std::vector<app::ReportMember>&) { return false; });
    }
    if (mode == L"throw") {
      return app::run_self_test(report, [](std::vector<app::ReportMember>&) -> bool {
        throw std::runtime_error("the test app's check threw");
      });
    }
  }

  std::optional<std::string> text = "{\"ok\": true}";
  int exit_code = 0;
  if (mode == L"exit1") {
    exit_code = 1;
  } else if (mode == L"ok_false") {
    text = "{\"ok\": false}";
  } else if (mode == L"no_report") {
    text.reset();
  } else if (mode == L"not_json") {
    text = "{\"ok\":true} x";
  } else if (mode != L"pass" && mode != L"hang") {
    return 3;
  }
  if (replaced && text) text = narrow_lossy(*replaced);
  if (code) exit_code = static_cast<int>(std::wcstol(code->c_str(), nullptr, 10));
  if (text && !write_file(widen(report), *text)) return 4;
  if (mode == L"hang") Sleep(INFINITE);
  return exit_code;
}

// The one .exe file in the folder, or none.
std::optional<std::wstring> downloaded_release(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  const korvex::platform::unique_find find(FindFirstFileW((folder + L"\\*.exe").c_str(), &data));
  if (!find) return std::nullopt;
  std::optional<std::wstring> found = folder + L"\\" + data.cFileName;
  if (FindNextFileW(find.get(), &data)) found.reset();
  return found;
}

// Waits until KORVEX_TEST_EXIT_WHEN exists (for at most two minutes), or for
// KORVEX_TEST_LINGER_MS: the updater must wait for this process however long it stays.
void linger() {
  if (const auto exit_when = variable(L"KORVEX_TEST_EXIT_WHEN")) {
    for (int i = 0; i < 6000 && GetFileAttributesW(exit_when->c_str()) == INVALID_FILE_ATTRIBUTES;
         ++i) {
      Sleep(20);
    }
    return;
  }
  const auto linger_ms = variable(L"KORVEX_TEST_LINGER_MS");
  Sleep(linger_ms ? static_cast<DWORD>(std::wcstoul(linger_ms->c_str(), nullptr, 10)) : 1000);
}

const char* updater_job_name(app::JobObjectPlacement job) {
  switch (job) {
    case app::JobObjectPlacement::none: return "none";
    case app::JobObjectPlacement::broke_away: return "broke_away";
    case app::JobObjectPlacement::in_application_job: return "in_application_job";
  }
  return "none";
}

// A second instance while the updater works would hold Korvex.exe open: the app says so
// and does not start.
bool update_in_progress() {
  const auto folder = variable(L"KORVEX_TEST_JOB_FOLDER");
  if (!folder) return false;
  const auto running = app::update_in_progress(narrow_lossy(*folder));
  return running && *running;
}

std::string refresh_record(const app::RefreshResult& result) {
  const auto optional = [](const std::optional<std::string>& text) {
    return text ? json_string(*text) : std::string("null");
  };
  return "{\"updater\": " + json_string(result.updater.text) +
         ", \"dll\": " + json_string(result.dll.text) +
         ", \"version\": " + optional(result.updater_version) +
         ", \"key\": " + optional(result.updater_key_fingerprint) + "}";
}

// The refresh at start, as an application calls it: after the self-test and the check for
// an update in progress.
std::optional<std::string> refresh_at_start() {
  const auto folder = variable(L"KORVEX_TEST_JOB_FOLDER");
  if (!folder) return std::nullopt;
  return refresh_record(app::refresh_updater(narrow_lossy(*folder)));
}

// The start record beside the app as the exit code of a mode: 0, or 7 when it is lost.
int publish_record(const std::string& record) { return publish_beside_itself(record) ? 0 : 7; }

// A refused update is printed as the kit's line; the application goes on with its work,
// here that is its start record.
int refuse_update(int argc, wchar_t** argv, const std::string& line) {
  korvex::platform::print_error_line(line);
  return publish_record(start_record(argc, argv, {{"update_refused", json_string(line)}}));
}

// What the application prints once the updater has its job; it then goes on for a while.
int report_hand_over(const app::HandedOver& handed) {
  korvex::platform::print_output_line("handed over: " + handed.job_file);
  korvex::platform::print_output_line(std::string("updater job: ") +
                                      updater_job_name(handed.job_object_placement));
  linger();
  return 0;
}

int update(int argc, wchar_t** argv, const std::wstring& folder) {
  const auto envelope = korvex::platform::read_whole_file(folder + L"\\envelope.json");
  const auto download = downloaded_release(folder);
  if (!envelope || !download) {
    return refuse_update(argc, argv, "No downloaded release in the job folder.");
  }

  // A build that carries an updater puts it in place first, as an application does at start:
  // the kit checks the installed updater's key against its own.
  (void)refresh_at_start();
  const app::ReleaseCheck release{.envelope_text = *envelope,
                                  .downloaded_exe = narrow_lossy(*download),
                                  .channel = "stable",
                                  .application_version = KORVEX_TEST_APP_VERSION,
                                  .job_folder = narrow_lossy(folder),
                                  .retry_failed = false};
  if (auto checked = app::check_release(release); !checked) {
    return refuse_update(argc, argv, checked.error().line());
  }
  const auto handed = app::hand_over({.job_folder = narrow_lossy(folder),
                                      .downloaded_exe = release.downloaded_exe,
                                      .envelope_text = release.envelope_text,
                                      .channel = release.channel,
                                      .relaunch = true,
                                      .application_version = release.application_version,
                                      .retry_failed = false});
  if (!handed) return refuse_update(argc, argv, handed.error().line());
  return report_hand_over(*handed);
}

const char* feed_answer_name(app::FeedAnswer answer) {
  switch (answer) {
    case app::FeedAnswer::update_available: return "update_available";
    case app::FeedAnswer::no_release: return "no_release";
    case app::FeedAnswer::not_newer: return "not_newer";
    case app::FeedAnswer::failed_before: return "failed_before";
    case app::FeedAnswer::not_offered: return "not_offered";
  }
  return "unknown";
}

int update_from_feed(int argc, wchar_t** argv, const std::wstring& folder) {
  (void)refresh_at_start();
  const std::string job_folder = narrow_lossy(folder);
  const auto update =
      app::update_now({.feed_url = narrow_lossy(argv[2]),
                       .channel = "stable",
                       .application_version = KORVEX_TEST_APP_VERSION,
                       .job_folder = job_folder,
                       .progress = [](const korvex::net::DownloadProgress& progress) {
                         korvex::platform::print_output_line(
                             "download: " + korvex::net::byte_size_text(progress.bytes_done) +
                             " of " + korvex::net::byte_size_text(progress.bytes_total));
                       }});
  if (!update) return refuse_update(argc, argv, update.error().line());
  const app::UpdateCheck& check = update->check;
  korvex::platform::print_output_line(
      std::string("feed: ") + feed_answer_name(check.answer) +
      (check.release ? ", release " + check.release->version : std::string()) + ", rollout " +
      std::to_string(check.rollout_percent) + " %");
  // Only a staged rollout makes the installation id; reading it anywhere else would make one.
  if (check.release && check.rollout_percent > 0 && check.rollout_percent < 100) {
    const auto id = app::installation_id(job_folder);
    if (!id) return refuse_update(argc, argv, id.error().line());
    korvex::platform::print_output_line(
        "rollout: installation " + *id + ", bucket " +
        std::to_string(korvex::rollout_bucket(*id, check.release->version)) + " of " +
        std::to_string(korvex::kRolloutBuckets) + " for release " + check.release->version);
  }
  if (!update->handed_over) {
    return publish_record(
        start_record(argc, argv, {{"update_check", json_string(feed_answer_name(check.answer))}}));
  }
  return report_hand_over(*update->handed_over);
}

// The same refresh with a stop after one of its steps, where a test kills it.
int refresh() {
  const auto folder = variable(L"KORVEX_TEST_JOB_FOLDER");
  if (!folder) return 9;
  const auto updater = korvex::platform::own_data_resource(app::kEmbeddedUpdaterResource);
  const auto dll = korvex::platform::own_data_resource(app::kEmbeddedDllResource);
  const auto rotation = korvex::platform::own_data_resource(korvex::kEmbeddedRotationResource);
  if (!updater || !dll || !rotation) return 10;
  const std::wstring stop_at = variable(L"KORVEX_TEST_REFRESH_STOP_AT").value_or(L"");
  app::RefreshLimits limits;
  limits.after_step = [&](app::RefreshStep step) {
    const wchar_t* names[] = {L"half_written", L"staged",      L"previous_kept", L"replaced",
                              L"checked",      L"dll_checked", L"dll_aside"};
    if (stop_at == names[static_cast<int>(step)]) TerminateProcess(GetCurrentProcess(), 86);
  };
  const auto result =
      app::refresh_updater_in({folder_of(own_path()), *folder, *updater, *dll, *rotation}, limits);
  korvex::platform::print_output_line("updater: " + result.updater.text);
  korvex::platform::print_output_line("dll: " + result.dll.text);
  return 0;
}

int hold_open(const std::wstring& file, const std::wstring& ready) {
  const auto held = korvex::platform::open_file(file, GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  if (!held) return 5;
  if (!write_file(ready, "")) return 6;
  Sleep(INFINITE);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The self-test is answered first, before anything else an application does at start.
  if (const auto report = app::self_test_report_path()) {
    if (const auto extra = variable(L"KORVEX_TEST_START_RECORD")) {
      if (!publish(*extra, start_record(argc, argv, {}))) return 7;
    }
    return self_test(*report);
  }
  if (argc == 2 && std::wstring_view(argv[1]) == L"--broke-away") {
    const auto record = variable(L"KORVEX_TEST_HELPER_RECORD");
    return record && publish(*record, start_record(argc, argv, {})) ? 0 : 7;
  }
  // Only then whether an update is under way, before anything else at start.
  if (argc == 1 && update_in_progress()) {
    return publish_record(start_record(argc, argv, {{"update_in_progress", "true"}}));
  }
  ExtraMembers extra_members;
  if (argc == 1) {
    if (const auto refreshed = refresh_at_start()) {
      extra_members.emplace_back("updater_refresh", *refreshed);
    }
    extra_members.emplace_back("last_update", last_update());
  }
  const std::string record = start_record(argc, argv, extra_members);
  if (const auto extra = variable(L"KORVEX_TEST_START_RECORD")) {
    if (!publish(*extra, record)) return 7;
  }
  if (argc == 1) {
    if (!publish_beside_itself(record)) return 7;
    if (variable(L"KORVEX_TEST_STAY") == L"1") Sleep(INFINITE);
    return 0;
  }
  const std::wstring_view mode = argv[1];
  if (mode == L"--update" && (argc == 2 || argc == 3)) {
    const auto folder = variable(L"KORVEX_TEST_JOB_FOLDER");
    if (!folder) return refuse_update(argc, argv, "KORVEX_TEST_JOB_FOLDER is not set.");
    return argc == 2 ? update(argc, argv, *folder) : update_from_feed(argc, argv, *folder);
  }
  if (mode == L"--refresh" && argc == 2) return refresh();
  if (mode == L"--hold-open" && argc == 4) return hold_open(argv[2], argv[3]);
  // Installed as Korvex-Updater.exe, a stand-in for the updater that a test can keep running.
  if (mode == korvex::kJobOption && argc == 3 && variable(L"KORVEX_TEST_EXIT_WHEN")) linger();
  return 2;
}
