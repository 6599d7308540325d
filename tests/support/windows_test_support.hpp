// Helpers of the Windows tests: temporary folders, files, and running programs with
// their standard error and exit code captured.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_handle.hpp"

namespace korvex::test {

// A fresh folder under the temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  [[nodiscard]] const std::wstring& path() const { return path_; }
  [[nodiscard]] std::wstring operator/(std::wstring_view name) const;

 private:
  std::wstring path_;
};

void write_file(const std::wstring& path, std::string_view bytes);
[[nodiscard]] std::optional<std::string> read_file(const std::wstring& path);
[[nodiscard]] bool file_exists(const std::wstring& path);
void make_folder(const std::wstring& path);
void copy_file(const std::wstring& from, const std::wstring& to);
// Writes a small file at `path` and opens it for reading with an inheritable handle: a
// probe that any child inheriting every inheritable handle would hold.
[[nodiscard]] platform::unique_file open_inheritable_probe(const std::wstring& path);
// The names in a folder, without "." and "..".
[[nodiscard]] std::vector<std::wstring> list_folder(const std::wstring& folder);

// The folder of the running test program, where the build puts every program.
[[nodiscard]] std::wstring build_folder();
[[nodiscard]] std::wstring built_program(std::wstring_view name);

// A Linux path of the build machine as Wine shows it (Z: is the root), or the path
// itself on Windows.
[[nodiscard]] std::wstring host_path(std::string_view path);

struct ProcessResult {
  DWORD exit_code = 0;
  std::string standard_error;
  std::string standard_output;  // only with ProcessOptions::capture_output
  bool timed_out = false;
};

struct ProcessOptions {
  std::optional<std::wstring> working_folder{};
  // Variables to set (a value) or remove (no value) in the child's environment.
  std::map<std::wstring, std::optional<std::wstring>> environment{};
  std::chrono::milliseconds timeout{120000};
  // Standard output into ProcessResult::standard_output instead of the null device.
  bool capture_output = false;
  // A job that the program is placed in before it runs (it is started suspended).
  HANDLE job = nullptr;
};

// Runs a program with the arguments quoted by the Windows rules and waits for it;
// standard input is the null device, and so is standard output unless it is captured.
[[nodiscard]] ProcessResult run_program(const std::wstring& program,
                                        const std::vector<std::wstring>& arguments,
                                        const ProcessOptions& options = {});

// korvex-release.exe of the build folder run with `arguments`, its standard output
// captured.
[[nodiscard]] ProcessResult run_release_tool(const std::vector<std::wstring>& arguments,
                                             ProcessOptions options = {});

// A program's output without the carriage returns of the C runtime's text mode.
[[nodiscard]] std::string without_carriage_returns(std::string text);

// The system error text of `code`, as the updater's messages carry it.
[[nodiscard]] std::string os_text(DWORD code);

// Wine shows itself through ntdll's wine_get_version.
[[nodiscard]] bool running_under_wine();

// The id of a running process whose image is named `image` (compared without regard to
// case), found in a toolhelp snapshot; none when no such process runs.
[[nodiscard]] std::optional<DWORD> process_id_of_image(std::wstring_view image);

// The string form ("S-1-5-21-...") of the SID of the user who runs the test; empty, with
// the running test failed, where it cannot be read.
[[nodiscard]] std::wstring current_user_sid();

// JSON text of a string, for writing job files.
[[nodiscard]] std::string json_string(std::string_view utf8);
[[nodiscard]] std::string utf8(std::wstring_view text);

}  // namespace korvex::test
