// One page of the update dialog, shown as a comctl32 6.0 task dialog. comctl32 is loaded,
// inside an activation context of its own that names version 6.0, when a page is first
// shown and not before, so that an application that never shows one never loads it.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "errors/refusal.hpp"

namespace korvex::dialog {

struct DialogButton {
  int id = 0;
  std::wstring text;
};

struct DialogPage {
  HWND owner = nullptr;
  std::wstring title;
  std::wstring instruction;
  std::wstring content;
  // Under an expander: the release notes, or the details of an error. Links in it (<a
  // href="...">) open in the user's browser, and only https ones.
  std::wstring expanded;
  std::wstring expand_label;
  std::wstring collapse_label;
  bool expanded_by_default = false;
  std::vector<DialogButton> buttons;
  int default_button = 0;  // what Enter presses
  bool close_button = false;
  bool cancel_button = false;
  bool progress_bar = false;
  // Every 100 ms or so, on the dialog's thread while it is shown; an answer closes the
  // dialog with that result.
  std::function<std::optional<int>(HWND)> on_timer = nullptr;
  // A button or Escape (IDCANCEL) that the user pressed, before the dialog closes.
  std::function<void(int)> on_button = nullptr;
};

// Shows `page` until a button, Escape or on_timer ends it; the result is that button's
// id, IDCANCEL for Escape and the close box, or on_timer's answer. Per-monitor DPI aware
// while it is shown.
[[nodiscard]] RefusalOr<int> show_page(const DialogPage& page);

// Whether this process can show a window to someone: its window station is the visible,
// interactive one (not a service's), and it was not started as a self-test.
[[nodiscard]] bool desktop_available();

// Whether `url` may be opened in the browser: https only.
[[nodiscard]] bool may_open_link(std::wstring_view url);

}  // namespace korvex::dialog
