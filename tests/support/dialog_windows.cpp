#include "support/dialog_windows.hpp"

#include <commctrl.h>
#include <tlhelp32.h>

#include <string_view>
#include <thread>

#include "platform/unique_handle.hpp"

namespace korvex::test {
namespace {

BOOL CALLBACK add_text(HWND child, LPARAM data) {
  wchar_t text[2048];
  const LRESULT length = SendMessageW(child, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text));
  if (length > 0) *reinterpret_cast<std::wstring*>(data) += std::wstring(text, length) + L"\n";
  return TRUE;
}

struct Search {
  std::wstring text;
  DWORD process = 0;
  std::optional<ShownPage> found;
};

BOOL CALLBACK find_page(HWND window, LPARAM data) {
  auto& search = *reinterpret_cast<Search*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != search.process || !IsWindowVisible(window)) return TRUE;
  std::wstring texts;
  EnumChildWindows(window, add_text, reinterpret_cast<LPARAM>(&texts));
  if (texts.find(search.text) == std::wstring::npos) return TRUE;
  wchar_t title[256] = {};
  const int length = GetWindowTextW(window, title, 256);
  search.found = ShownPage{window, std::wstring(title, length > 0 ? length : 0), texts};
  return FALSE;
}

}  // namespace

std::optional<DWORD> process_id_of_path(const std::wstring& path) {
  const platform::unique_snapshot snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return std::nullopt;
  const auto bare = [](std::wstring_view text) {
    return text.starts_with(L"\\\\?\\") ? text.substr(4) : text;
  };
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    const platform::unique_process process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (!process) continue;
    wchar_t image[MAX_PATH * 4];
    DWORD size = MAX_PATH * 4;
    if (!QueryFullProcessImageNameW(process.get(), 0, image, &size)) continue;
    const std::wstring found(bare(std::wstring_view(image, size)));
    const std::wstring wanted(bare(path));
    if (_wcsicmp(found.c_str(), wanted.c_str()) == 0) return entry.th32ProcessID;
  }
  return std::nullopt;
}

std::optional<ShownPage> find_shown_page(const std::wstring& text, DWORD process) {
  Search search{text, process, std::nullopt};
  EnumWindows(find_page, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::optional<ShownPage> wait_for_shown_page(const std::wstring& text,
                                             std::chrono::milliseconds patience, DWORD process) {
  using namespace std::chrono_literals;
  const auto end = std::chrono::steady_clock::now() + patience;
  while (true) {
    if (auto found = find_shown_page(text, process)) return found;
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(50ms);
  }
}

void click_button(const ShownPage& page, int button) {
  PostMessageW(page.window, TDM_CLICK_BUTTON, static_cast<WPARAM>(button), 0);
}

bool send_key(const ShownPage& page, WPARAM key) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  const DWORD thread = GetWindowThreadProcessId(page.window, nullptr);
  if (!GetGUIThreadInfo(thread, &info)) return false;
  const HWND focus = info.hwndFocus != nullptr ? info.hwndFocus : page.window;
  PostMessageW(focus, WM_KEYDOWN, key, 1);
  PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
  return true;
}

}  // namespace korvex::test
