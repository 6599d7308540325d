#include "support/windows_test_support.hpp"

#include <sddl.h>
#include <tlhelp32.h>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "platform/command_line.hpp"
#include "platform/error_text.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::test {
namespace {

void remove_tree(const std::wstring& path) {
  std::error_code ignored;
  // Read-only files would stop the removal.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  std::filesystem::remove_all(path, ignored);
}

// A pipe whose read end stays in this process and whose write end a child inherits.
bool make_pipe(platform::unique_handle& read_end, platform::unique_handle& write_end) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  if (!CreatePipe(read_end.put(), write_end.put(), &inheritable, 0)) return false;
  return SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0) != 0;
}

}  // namespace

platform::unique_file open_inheritable_probe(const std::wstring& path) {
  write_file(path, "probe");
  auto file = platform::open_file(path, GENERIC_READ, platform::kShareAll, OPEN_EXISTING, 0,
                                  platform::Inheritance::inheritable);
  return file ? std::move(*file) : platform::unique_file();
}

namespace {

// The environment of this process with `changes` made: a variable set (a value) or
// removed (no value).
std::wstring environment_block(const std::map<std::wstring, std::optional<std::wstring>>& changes) {
  std::map<std::wstring, std::wstring> variables;
  {
    const platform::unique_environment_strings block(GetEnvironmentStringsW());
    for (const wchar_t* p = block.get(); p != nullptr && *p != L'\0'; p += wcslen(p) + 1) {
      const std::wstring entry = p;
      const std::size_t eq = entry.find(L'=', 1);
      if (eq == std::wstring::npos) continue;
      variables[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::wstring out;
  for (const auto& [name, value] : variables) {
    out += name + L"=" + value;
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  return out;
}

void drain_pipe(HANDLE pipe, std::string& into) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
}

}  // namespace

TempFolder::TempFolder() {
  static std::atomic<unsigned> counter{0};
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  const std::wstring root(base, n);
  for (;;) {
    path_ = root + L"korvex-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++);
    if (CreateDirectoryW(path_.c_str(), nullptr)) return;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      ADD_FAILURE() << "cannot create a temporary folder";
      return;
    }
  }
}

TempFolder::~TempFolder() { remove_tree(path_); }

std::wstring TempFolder::operator/(std::wstring_view name) const {
  return path_ + L"\\" + std::wstring(name);
}

void write_file(const std::wstring& path, std::string_view bytes) {
  auto file = platform::open_file(path, GENERIC_WRITE, platform::kShareAll, CREATE_ALWAYS);
  ASSERT_TRUE(file.has_value()) << "cannot create " << utf8(path) << ": " << file.error().text();
  auto written = platform::write_all(
      file->get(), {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  ASSERT_TRUE(written.has_value()) << written.error().text();
}

std::optional<std::string> read_file(const std::wstring& path) {
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

bool file_exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void make_folder(const std::wstring& path) {
  ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << utf8(path) << " " << GetLastError();
}

void copy_file(const std::wstring& from, const std::wstring& to) {
  ASSERT_TRUE(CopyFileW(from.c_str(), to.c_str(), FALSE))
      << utf8(from) << " -> " << utf8(to) << ": " << GetLastError();
}

std::vector<std::wstring> list_folder(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  const platform::unique_find find(FindFirstFileW((folder + L"\\*").c_str(), &data));
  if (!find) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(find.get(), &data));
  return names;
}

std::wstring build_folder() {
  auto self = platform::own_module_path();
  if (!self) return L".";
  return self->substr(0, self->find_last_of(L"\\/"));
}

std::wstring built_program(std::wstring_view name) {
  return build_folder() + L"\\" + std::wstring(name);
}

std::wstring host_path(std::string_view path) {
  std::wstring wide = platform::widen(path);
  if (!wide.empty() && wide.front() == L'/') {
    for (wchar_t& c : wide) {
      if (c == L'/') c = L'\\';
    }
    return L"Z:" + wide;
  }
  return wide;
}

ProcessResult run_program(const std::wstring& program, const std::vector<std::wstring>& arguments,
                          const ProcessOptions& options) {
  ProcessResult result;
  platform::unique_handle reader;
  platform::unique_handle writer;
  platform::unique_handle output_reader;
  platform::unique_handle output_writer;
  if (!make_pipe(reader, writer) ||
      (options.capture_output && !make_pipe(output_reader, output_writer))) {
    ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
    return result;
  }

  auto started = platform::start_process({
      .program = program,
      .command_line = platform::build_command_line(program, arguments),
      .working_folder = options.working_folder,
      .environment = options.environment.empty()
                         ? std::nullopt
                         : std::optional(environment_block(options.environment)),
      .start_hidden = true,
      .job = options.job,
      .standard_output = output_writer.get(),  // null: the null device
      .standard_error = writer.get(),
  });
  if (!started) {
    ADD_FAILURE() << "cannot start " << utf8(program) << ": " << started.error().text();
    return result;
  }
  const platform::unique_process& process = started->process;
  // Only the child holds the write ends now, so that the pipes end when it does.
  if (options.job) {
    EXPECT_TRUE(started->in_given_job()) << "cannot place " << utf8(program) << " in the job";
  }
  writer.reset();
  output_writer.reset();

  std::atomic<int> drained{0};
  std::thread drain([&] {
    drain_pipe(reader.get(), result.standard_error);
    ++drained;
  });
  std::thread drain_output([&] {
    if (output_reader) drain_pipe(output_reader.get(), result.standard_output);
    ++drained;
  });
  if (WaitForSingleObject(process.get(), static_cast<DWORD>(options.timeout.count())) ==
      WAIT_TIMEOUT) {
    result.timed_out = true;
    TerminateProcess(process.get(), 99);
    WaitForSingleObject(process.get(), INFINITE);
  }
  // The pipes close when every process holding a write end has ended; one that the
  // program passed them on to must not keep the test waiting for ever.
  for (int i = 0; i < 300 && drained < 2; ++i) Sleep(100);
  if (drained < 2) {
    ADD_FAILURE() << "another process still holds the output pipes of " << utf8(program);
    CancelIoEx(reader.get(), nullptr);
    if (output_reader) CancelIoEx(output_reader.get(), nullptr);
  }
  drain.join();
  drain_output.join();
  GetExitCodeProcess(process.get(), &result.exit_code);
  return result;
}

ProcessResult run_release_tool(const std::vector<std::wstring>& arguments, ProcessOptions options) {
  options.capture_output = true;
  return run_program(built_program(L"korvex-release.exe"), arguments, options);
}

std::string without_carriage_returns(std::string text) {
  std::erase(text, '\r');
  return text;
}

std::string os_text(DWORD code) { return platform::system_error_text(code); }

bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::optional<DWORD> process_id_of_image(std::wstring_view image) {
  const platform::unique_snapshot snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return std::nullopt;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  const std::wstring name(image);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (_wcsicmp(entry.szExeFile, name.c_str()) == 0) return entry.th32ProcessID;
  }
  return std::nullopt;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string utf8(std::wstring_view text) { return platform::narrow_lossy(text); }

std::wstring current_user_sid() {
  platform::unique_handle token;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()));
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  // Pointers, so that the TOKEN_USER at its start is aligned.
  std::vector<void*> buffer(size / sizeof(void*) + 1);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(),
                           static_cast<DWORD>(buffer.size() * sizeof(void*)), &size)) {
    ADD_FAILURE() << "GetTokenInformation: " << os_text(GetLastError());
    return {};
  }
  platform::unique_local_string text;
  const auto* user = static_cast<const TOKEN_USER*>(static_cast<void*>(buffer.data()));
  EXPECT_TRUE(ConvertSidToStringSidW(user->User.Sid, text.put()));
  return text ? std::wstring(text.get()) : std::wstring();
}

}  // namespace korvex::test
