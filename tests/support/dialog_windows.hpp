// The update dialog's windows as another thread or process sees them: found by the texts
// they show, read with WM_GETTEXT, and driven with window messages, as a person would with
// the mouse and the keyboard. The window tests and the demo's dialog scene share them.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

namespace korvex::test {

struct ShownPage {
  HWND window = nullptr;
  std::wstring title;
  std::wstring texts;  // every child's text, one a line
};

// The process whose executable is the file at `path`, among every process of the session.
[[nodiscard]] std::optional<DWORD> process_id_of_path(const std::wstring& path);

// The visible top-level window of `process` whose texts hold `text`, looked for once.
[[nodiscard]] std::optional<ShownPage> find_shown_page(const std::wstring& text, DWORD process);

// The same, waited for up to `patience`.
[[nodiscard]] std::optional<ShownPage> wait_for_shown_page(const std::wstring& text,
                                                           std::chrono::milliseconds patience,
                                                           DWORD process);

// A task dialog's button pressed by its id, as a click does.
void click_button(const ShownPage& page, int button);

// A key as a person presses it: to the control that has the focus in the page's thread.
[[nodiscard]] bool send_key(const ShownPage& page, WPARAM key);

}  // namespace korvex::test
