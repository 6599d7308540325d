// The update dialog of another process, driven from outside as a person would drive it, for
// the demo's dialog scene:
//   korvex-dialog-driver.exe PROGRAM STEP...
// PROGRAM is the full path of the application's executable, whose windows are driven; it
// must run in the same desktop as this program. The steps, in order, each waited for at
// most 30 seconds:
//   read TEXT              the window that shows TEXT: its title, its texts and its place
//   press TEXT BUTTON      that window's button, one of install, remind, skip, restart-now
//                          and restart-at-exit
//   follow TEXT PART       each new text of that window's lines that hold PART, until no
//                          window shows TEXT
// It prints what it saw on standard output and ends with "driver: done", or with
// "driver: failed: ..." at the first step that did not go (a program started in a Wine
// desktop does not pass its exit code on).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dialog/update_dialog.hpp"
#include "platform/text.hpp"
#include "support/dialog_windows.hpp"

namespace {

using namespace std::chrono_literals;
constexpr std::chrono::milliseconds kPatience = 30s;

void say(const std::wstring& line) {
  std::printf("%s\n", korvex::platform::narrow_lossy(line).c_str());
  std::fflush(stdout);
}

int failed(const std::wstring& why) {
  say(L"driver: failed: " + why);
  return 1;
}

std::optional<int> button_named(std::wstring_view name) {
  namespace dialog = korvex::dialog;
  if (name == L"install") return dialog::kInstallButton;
  if (name == L"remind") return dialog::kRemindButton;
  if (name == L"skip") return dialog::kSkipButton;
  if (name == L"restart-now") return dialog::kRestartNowButton;
  if (name == L"restart-at-exit") return dialog::kRestartAtExitButton;
  return std::nullopt;
}

std::vector<std::wstring> lines_of(const std::wstring& texts) {
  std::vector<std::wstring> lines;
  std::size_t at = 0;
  while (at < texts.size()) {
    const std::size_t end = texts.find(L'\n', at);
    lines.push_back(texts.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at));
    if (end == std::wstring::npos) break;
    at = end + 1;
  }
  return lines;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return failed(L"usage: korvex-dialog-driver.exe PROGRAM STEP...");
  const std::wstring program = argv[1];
  std::optional<DWORD> process;
  const auto start = std::chrono::steady_clock::now();
  while (!(process = korvex::test::process_id_of_path(program)) &&
         std::chrono::steady_clock::now() < start + kPatience) {
    std::this_thread::sleep_for(50ms);
  }
  if (!process) return failed(program + L" is not running");

  for (int i = 2; i < argc;) {
    const std::wstring step = argv[i];
    const int needed = step == L"read" ? 1 : (step == L"press" || step == L"follow") ? 2 : -1;
    if (needed < 0 || i + needed >= argc) return failed(L"no such step: " + step);
    const std::wstring text = argv[i + 1];
    const auto page = korvex::test::wait_for_shown_page(text, kPatience, *process);
    if (!page) return failed(L"no window shows \"" + text + L"\"");
    if (step == L"read") {
      RECT rect{};
      GetWindowRect(page->window, &rect);
      say(L"window \"" + page->title + L"\", at " + std::to_wstring(rect.left) + L" " +
          std::to_wstring(rect.top) + L" " + std::to_wstring(rect.right) + L" " +
          std::to_wstring(rect.bottom) + L":");
      for (const std::wstring& line : lines_of(page->texts)) say(L"  | " + line);
    } else if (step == L"press") {
      const auto button = button_named(argv[i + 2]);
      if (!button) return failed(std::wstring(L"no such button: ") + argv[i + 2]);
      korvex::test::click_button(*page, *button);
      say(std::wstring(L"pressed ") + argv[i + 2]);
    } else {
      const std::wstring part = argv[i + 2];
      std::wstring last;
      const auto end = std::chrono::steady_clock::now() + 4 * kPatience;
      for (auto shown = page; shown && std::chrono::steady_clock::now() < end;
           shown = korvex::test::find_shown_page(text, *process)) {
        for (const std::wstring& line : lines_of(shown->texts)) {
          if (line.find(part) == std::wstring::npos || line == last) continue;
          say(L"  | " + line);
          last = line;
        }
        std::this_thread::sleep_for(100ms);
      }
    }
    i += needed + 1;
  }
  say(L"driver: done");
  return 0;
}
