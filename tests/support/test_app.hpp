// The stand-in for Korvex.exe built from tests/apps (see korvex_test_app.cpp for its
// modes), and what tests need around it: processes they start and end themselves,
// environment variables of the test process, and releases made from the app's bytes.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_handle.hpp"
#include "records/json_value.hpp"
#include "records/records.hpp"
#include "support/manifests.hpp"
#include "support/windows_test_support.hpp"

namespace korvex::test {

// The file that the app, started without arguments, writes beside itself.
inline constexpr const wchar_t* kStartRecordName = L"korvex-test-app-start.json";

// korvex-test-app-1.exe or korvex-test-app-2.exe in the build folder.
[[nodiscard]] std::wstring test_app(int version);
// "1.0.0" or "2.0.0", the version that build reports.
[[nodiscard]] std::string test_app_version(int version);

// A copy of `from` grown with zero bytes to `size` bytes (at least the size of `from`).
// Only the first two bytes of an executable are examined, so the copy still counts as one.
void write_padded_copy(const std::wstring& from, const std::wstring& to, std::uint64_t size);

// The SHA-256 of a file in lower-case hex, streamed.
[[nodiscard]] std::string file_sha256(const std::wstring& path);

// The valid manifest (support/manifests.hpp) with `version`, of a release that the file at
// `path` matches, its SHA-256 streamed.
[[nodiscard]] Manifest manifest_for(const std::wstring& path, std::string version = "2.0.0");

// Sets (a value) or removes (no value) a variable of the test process, which the programs
// it starts inherit, and puts the previous state back when it goes.
class ScopedVariable {
 public:
  ScopedVariable(std::wstring name, std::optional<std::wstring> value);
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable();

 private:
  std::wstring name_;
  std::optional<std::wstring> previous_;
};

// TMP and TEMP of the test process, where the stages run here and the programs they start
// put their health reports, set to `folder` while the object lives. A test gives a folder
// of its own, so that a report left behind is seen and no other test's report is.
class ScopedTemporaryFolder {
 public:
  explicit ScopedTemporaryFolder(const std::wstring& folder);

 private:
  ScopedVariable tmp_;
  ScopedVariable temp_;
};

// The same for a program that a test runs: TMP and TEMP set to `folder` in its environment.
void use_temporary_folder(ProcessOptions& options, const std::wstring& folder);

// A process that a test starts and, unless it has ended by then, terminates when the
// object goes. Standard handles are the null device; nothing else is inherited.
class ChildProcess {
 public:
  ChildProcess(const std::wstring& program, const std::vector<std::wstring>& arguments);

  [[nodiscard]] bool started() const { return static_cast<bool>(process_); }
  [[nodiscard]] DWORD id() const { return id_; }
  [[nodiscard]] HANDLE handle() const { return process_.get(); }
  [[nodiscard]] bool running() const;
  // Ends the process and waits until it has ended.
  void terminate();
  ~ChildProcess();

 private:
  platform::unique_process process_;
  DWORD id_ = 0;
};

// Another process, the test app, holding `file` open for reading without delete sharing,
// so that Windows refuses to rename anything over it, until release() or the end of the
// object.
class FileHolder {
 public:
  explicit FileHolder(const std::wstring& file);

  // Whether the holder has the file open (and has not been released).
  [[nodiscard]] bool holding() const { return holding_; }
  void release();

 private:
  TempFolder ready_folder_;
  ChildProcess process_;
  bool holding_ = false;
};

// Polls until `path` exists; false when `timeout` passes first.
[[nodiscard]] bool wait_for_file(const std::wstring& path,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The file decoded as one JSON value; fails the test and yields null when it cannot be.
[[nodiscard]] JsonValue read_json_file(const std::wstring& path);

// Members of a decoded record; a missing member or one of another type fails the test.
[[nodiscard]] const JsonValue& member(const JsonValue& object, std::string_view name);
[[nodiscard]] std::string string_member(const JsonValue& object, std::string_view name);
[[nodiscard]] std::vector<std::string> strings_member(const JsonValue& object,
                                                      std::string_view name);

// The process id in the test app's start record at `record`; 0, failing the test, when
// there is none.
[[nodiscard]] DWORD recorded_process_id(const std::wstring& record);

// Whether process `id`, a test app started from `image`, has ended within `timeout`. An
// id that names no process, or a process of another program (Wine reuses ids at once),
// counts as ended. A process that does not end is terminated, so that it holds no file
// that a later test needs.
[[nodiscard]] bool process_ends(DWORD id, const std::wstring& image,
                                std::chrono::milliseconds timeout);

}  // namespace korvex::test
