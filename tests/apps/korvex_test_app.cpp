// A stand-in for Korvex.exe in tests: two builds differing in KORVEX_TEST_APP_VERSION give
// an old and a new release.
//
//   (no arguments)         writes its start record beside itself, then exits 0, or
//                          stays until terminated when KORVEX_TEST_STAY is 1.
//   --self-test REPORT     behaves as KORVEX_TEST_SELF_TEST says:
//                            pass (the default)  writes {"ok": true}, exits 0
//                            exit1               writes {"ok": true}, exits 1
//                            ok_false            writes {"ok": false}, exits 0
//                            no_report           writes nothing, exits 0
//                            not_json            writes {"ok":true} x, exits 0
//                            hang                writes {"ok": true}, never exits
//                            child_{mode}        first starts this program again as
//                                                --hold-open on its own image, waits until
//                                                that child holds it, then acts as {mode}
//                          KORVEX_TEST_SELF_TEST_REPORT replaces the text of a written
//                          report, KORVEX_TEST_SELF_TEST_EXIT the exit code.
//   --hold-open FILE READY opens FILE for reading without delete sharing, creates READY
//                          and then waits until it is terminated.
//
// In every mode KORVEX_TEST_START_RECORD, when set, names a further place for the start
// record. The record is a JSON object: "version", "process_id", "command_line", "arguments",
// "working_folder", "standard_handles" (the file type of input, output and error),
// "probe_handle" (the path that the handle whose value KORVEX_TEST_PROBE_HANDLE gives
// names in this process, or null), "environment" (every variable) and "module_path" (as
// GetModuleFileNameW gives it). It is written to a temporary name and renamed into place,
// so that a reader never sees half a record.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef KORVEX_TEST_APP_VERSION
#error "KORVEX_TEST_APP_VERSION must name the version of this build"
#endif

namespace {

constexpr const wchar_t* kStartRecordName = L"korvex-test-app-start.json";

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string json_string(std::wstring_view text) {
  return json_string(std::string_view(utf8(text)));
}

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
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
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

std::string start_record(int argc, wchar_t** argv) {
  std::string arguments = "[";
  for (int i = 1; i < argc; ++i) {
    if (i > 1) arguments += ", ";
    arguments += json_string(std::wstring_view(argv[i]));
  }
  arguments += "]";
  std::wstring working_folder(32768, L'\0');
  working_folder.resize(
      GetCurrentDirectoryW(static_cast<DWORD>(working_folder.size()), working_folder.data()));
  return "{\n  \"version\": " + json_string(std::string_view(KORVEX_TEST_APP_VERSION)) +
         ",\n  \"process_id\": " + std::to_string(GetCurrentProcessId()) +
         ",\n  \"command_line\": " + json_string(std::wstring_view(GetCommandLineW())) +
         ",\n  \"arguments\": " + arguments +
         ",\n  \"working_folder\": " + json_string(working_folder) +
         ",\n  \"standard_handles\": [" + json_string(handle_type(STD_INPUT_HANDLE)) + ", " +
         json_string(handle_type(STD_OUTPUT_HANDLE)) + ", " +
         json_string(handle_type(STD_ERROR_HANDLE)) + "]" +
         ",\n  \"probe_handle\": " + probe_handle() + ",\n  \"environment\": " + environment() +
         ",\n  \"module_path\": " + json_string(own_path()) + "\n}\n";
}

bool publish(const std::wstring& path, const std::string& record) {
  const std::wstring temporary = path + L".tmp-" + std::to_wstring(GetCurrentProcessId());
  if (!write_file(temporary, record)) return false;
  return MoveFileExW(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// A launcher or helper that a self-test leaves running keeps its executable in use. The
// child opens its image itself, since Wine, unlike Windows, lets the file of a running
// program be replaced. Its start record, written last, replaces that of the self-test.
bool start_holding_child(const std::wstring& report) {
  const std::wstring self = own_path();
  const std::wstring ready = report + L".child-ready";
  std::wstring command_line = L"\"" + self + L"\" --hold-open \"" + self + L"\" \"" + ready + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(self.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &child)) {
    return false;
  }
  CloseHandle(child.hThread);
  bool holding = false;
  while (!holding && WaitForSingleObject(child.hProcess, 20) == WAIT_TIMEOUT) {
    holding = GetFileAttributesW(ready.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  CloseHandle(child.hProcess);
  DeleteFileW(ready.c_str());
  return holding;
}

int self_test(const std::wstring& report) {
  std::wstring mode = variable(L"KORVEX_TEST_SELF_TEST").value_or(L"pass");
  if (mode.starts_with(L"child_")) {
    if (!start_holding_child(report)) return 8;
    mode.erase(0, std::wstring_view(L"child_").size());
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
  if (const auto replaced = variable(L"KORVEX_TEST_SELF_TEST_REPORT"); replaced && text) {
    text = utf8(*replaced);
  }
  if (const auto code = variable(L"KORVEX_TEST_SELF_TEST_EXIT")) {
    exit_code = static_cast<int>(std::wcstol(code->c_str(), nullptr, 10));
  }
  if (text && !write_file(report, *text)) return 4;
  if (mode == L"hang") Sleep(INFINITE);
  return exit_code;
}

int hold_open(const std::wstring& file, const std::wstring& ready) {
  HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 5;
  if (!write_file(ready, "")) return 6;
  Sleep(INFINITE);
  CloseHandle(held);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::string record = start_record(argc, argv);
  if (const auto extra = variable(L"KORVEX_TEST_START_RECORD")) {
    if (!publish(*extra, record)) return 7;
  }
  if (argc == 1) {
    if (!publish(folder_of(own_path()) + L"\\" + kStartRecordName, record)) return 7;
    if (variable(L"KORVEX_TEST_STAY") == L"1") Sleep(INFINITE);
    return 0;
  }
  const std::wstring_view mode = argv[1];
  if (mode == L"--self-test" && argc == 3) return self_test(argv[2]);
  if (mode == L"--hold-open" && argc == 4) return hold_open(argv[2], argv[3]);
  return 2;
}
