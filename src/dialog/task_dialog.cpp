/*
 * Shows a page as a task dialog of comctl32 6.0 and reports how it ended. The first show_page sets
 * up the library through common_controls, whose outcome is kept for the process; each call then
 * activates the context and the DPI awareness on its own thread, fills a TASKDIALOGCONFIG and
 * blocks until the dialog closes. Meanwhile Windows calls page_callback, which shares a PageState
 * on show_page's stack and passes events to the page's functions. may_open_link is the one rule
 * for links, here at the click and in the release notes when they are rendered.
 */
#include "dialog/task_dialog.hpp"

#include <commctrl.h>
#include <shellapi.h>

#include <mutex>
#include <utility>

#include "app/self_test.hpp"
#include "platform/ascii.hpp"
#include "platform/clock.hpp"
#include "platform/error_text.hpp"
#include "platform/files.hpp"
#include "platform/output_file.hpp"
#include "platform/path_rules.hpp"
#include "platform/text.hpp"

namespace korvex::dialog {
namespace {

using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Names comctl32 6.0, whose task dialogs the process may otherwise not have: an
// application's own manifest often names only the 5.x controls, and a DLL cannot rely on it.
constexpr std::string_view kCommonControlsManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
    "<dependency><dependentAssembly><assemblyIdentity type=\"win32\" "
    "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" processorArchitecture=\"*\" "
    "publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/></dependentAssembly></dependency>\r\n"
    "</assembly>\r\n";

// Owns an activation context handle and releases it once. Empty is INVALID_HANDLE_VALUE, not null,
// because that is what CreateActCtxW returns on failure.
class ActivationContext {
 public:
  ActivationContext() = default;
  explicit ActivationContext(HANDLE context) : context_(context) {}
  ActivationContext(const ActivationContext&) = delete;
  ActivationContext& operator=(const ActivationContext&) = delete;
  ActivationContext(ActivationContext&& other) noexcept
      : context_(std::exchange(other.context_, INVALID_HANDLE_VALUE)) {}
  ActivationContext& operator=(ActivationContext&& other) noexcept {
    // The old handle moves to the other object, whose destructor releases it.
    std::swap(context_, other.context_);
    return *this;
  }
  ~ActivationContext() {
    if (context_ != INVALID_HANDLE_VALUE) ReleaseActCtx(context_);
  }
  [[nodiscard]] HANDLE get() const { return context_; }

 private:
  HANDLE context_ = INVALID_HANDLE_VALUE;
};

// Activates a context on this thread for as long as it lives.
class ActiveContext {
 public:
  // Activation is a stack per thread, so this object has to be destroyed on the thread that made
  // it and in reverse order of nested ones; a local variable gives both. After a failed activation
  // the cookie is 0 and nothing is deactivated.
  explicit ActiveContext(HANDLE context) {
    if (!ActivateActCtx(context, &cookie_)) cookie_ = 0;
  }
  ActiveContext(const ActiveContext&) = delete;
  ActiveContext& operator=(const ActiveContext&) = delete;
  ~ActiveContext() {
    if (cookie_ != 0) DeactivateActCtx(0, cookie_);
  }

 private:
  ULONG_PTR cookie_ = 0;
};

// After the one setup in common_controls, either failure is set or task_dialog can be called, so
// failure has to be tested first.
struct CommonControls {
  ActivationContext context;
  HMODULE module = nullptr;  // kept loaded for the process's life once a dialog was shown
  TaskDialogIndirectFunction task_dialog = nullptr;
  std::optional<Refusal> failure;
};

// CreateActCtxW takes its manifest from a file here, so the text is written to a temporary one
// under a fresh name, read by Windows and deleted again. Existing::refuse makes a name that is
// already taken an error instead of overwriting that file.
RefusalOr<ActivationContext> common_controls_context() {
  const auto folder = platform::temporary_folder();
  if (!folder) return refuse("Cannot find the temporary folder: " + folder.error().text());
  const std::wstring path = platform::join_path(
      *folder, L"korvex-common-controls-" + platform::unique_name_stamp() + L".manifest");
  const auto written =
      platform::write_output_file(path, kCommonControlsManifest, platform::Existing::refuse);
  if (!written) {
    return refuse("Cannot write " + platform::narrow_lossy(path) + ": " + written.error().text(),
                  RefusalKind::local_disk);
  }
  ACTCTXW request{};
  request.cbSize = sizeof(request);
  request.lpSource = path.c_str();
  const HANDLE context = CreateActCtxW(&request);
  // Saved before the file is deleted, since that call may change the thread's last error.
  const DWORD error = GetLastError();
  (void)platform::delete_file(path);
  if (context == INVALID_HANDLE_VALUE) {
    return refuse("Cannot make an activation context for the common controls 6.0: " +
                  platform::windows_error_text(error) + ".");
  }
  return ActivationContext(context);
}

// The setup runs once, also when several threads show a page at the same time; the others wait for
// it. A failure is kept like a success: later calls get the same refusal and nothing is tried
// again.
CommonControls& common_controls() {
  static CommonControls controls;
  static std::once_flag once;
  std::call_once(once, [] {
    auto context = common_controls_context();
    if (!context) {
      controls.failure = context.error();
      return;
    }
    controls.context = std::move(*context);
    // The name comctl32.dll leads to version 6.0 only while the context is active. Without it the
    // 5.x library of the system folder would be loaded, which has no TaskDialogIndirect.
    const ActiveContext active(controls.context.get());
    controls.module = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (controls.module == nullptr) {
      controls.failure = Refusal(
          std::nullopt,
          "Cannot load comctl32.dll: " + platform::windows_error_text(GetLastError()) + ".");
      return;
    }
    controls.task_dialog = reinterpret_cast<TaskDialogIndirectFunction>(
        reinterpret_cast<void*>(GetProcAddress(controls.module, "TaskDialogIndirect")));
    if (controls.task_dialog == nullptr) {
      controls.failure =
          Refusal(std::nullopt, "comctl32.dll has no task dialogs (TaskDialogIndirect).");
    }
  });
  return controls;
}

// Per-monitor DPI awareness for this thread while the dialog is shown, where Windows has
// it (Windows 10 1607 and later; the second version from 1703); the dialog then scales
// itself on each monitor.
class PerMonitorDpi {
 public:
  PerMonitorDpi() {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return;
    set_ = reinterpret_cast<Setter>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetThreadDpiAwarenessContext")));
    if (set_ == nullptr) return;
    // The call returns the thread's awareness from before, which the destructor puts back, or null
    // when Windows does not know the value asked for.
    previous_ = set_(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // Before Windows 10 1703 (and in Wine 8) only the first per-monitor awareness exists.
    if (previous_ == nullptr) previous_ = set_(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  }
  PerMonitorDpi(const PerMonitorDpi&) = delete;
  PerMonitorDpi& operator=(const PerMonitorDpi&) = delete;
  ~PerMonitorDpi() {
    if (set_ != nullptr && previous_ != nullptr) set_(previous_);
  }

 private:
  using Setter = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
  Setter set_ = nullptr;
  DPI_AWARENESS_CONTEXT previous_ = nullptr;
};

// What one show_page call shares with its callback. timer_result, once set, is the page's result
// and stops further on_timer and on_button calls.
struct PageState {
  const DialogPage* page = nullptr;
  std::optional<int> timer_result;
};

// S_OK is returned for every notification: for a button it lets the dialog close, where S_FALSE
// would keep it open, and for the timer it lets the tick count run on.
HRESULT CALLBACK page_callback(HWND window, UINT notification, WPARAM wparam, LPARAM lparam,
                               LONG_PTR data) {
  auto& state = *reinterpret_cast<PageState*>(data);
  switch (notification) {
    case TDN_CREATED:
      if (state.page->progress_bar) {
        // Positions count in thousandths instead of the default hundredths, so 345 stands for 34.5
        // %.
        SendMessageW(window, TDM_SET_PROGRESS_BAR_RANGE, 0, MAKELPARAM(0, 1000));
      }
      break;
    case TDN_TIMER:
      if (state.page->on_timer && !state.timer_result) {
        state.timer_result = state.page->on_timer(window);
        // Ends the dialog as the cancel button would; the answer above is the result.
        if (state.timer_result) PostMessageW(window, TDM_CLICK_BUTTON, IDCANCEL, 0);
      }
      break;
    case TDN_BUTTON_CLICKED:
      // The IDCANCEL posted by the timer arrives here too. It is not the user's, so on_button is
      // not told of it.
      if (!state.timer_result && state.page->on_button) {
        state.page->on_button(static_cast<int>(wparam));
      }
      break;
    case TDN_HYPERLINK_CLICKED: {
      const auto* url = reinterpret_cast<const wchar_t*>(lparam);
      if (url != nullptr && may_open_link(url)) {
        ShellExecuteW(window, L"open", url, nullptr, nullptr, SW_SHOWNORMAL);
      }
      break;
    }
    default: break;
  }
  return S_OK;
}

}  // namespace

bool may_open_link(std::wstring_view url) {
  constexpr std::wstring_view kHttps = L"https://";
  if (url.size() <= kHttps.size() || !platform::starts_with_ignoring_ascii_case(url, kHttps)) {
    return false;
  }
  // No spaces or controls, which a shell would read as further arguments.
  for (const wchar_t c : url) {
    if (c <= L' ' || c == L'"') return false;
  }
  return true;
}

bool desktop_available() {
  // A self-test counts as having no desktop, even when it runs on a visible one, so that no dialog
  // waits for an answer.
  if (app::self_test_report_path()) return false;
  // This handle belongs to the process and is not to be closed.
  const HWINSTA station = GetProcessWindowStation();
  if (station == nullptr) return false;
  USEROBJECTFLAGS flags{};
  if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), nullptr)) return false;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

RefusalOr<int> show_page(const DialogPage& page) {
  CommonControls& controls = common_controls();
  if (controls.failure) return unexpected(*controls.failure);
  // Needed again although common_controls activated the context for loading: that activation ended
  // with the setup, and it may have been on another thread.
  const ActiveContext active(controls.context.get());
  const PerMonitorDpi dpi;

  std::vector<TASKDIALOG_BUTTON> buttons;
  buttons.reserve(page.buttons.size());
  for (const DialogButton& button : page.buttons) {
    // Only pointers are taken, here and in config below, so the page's strings have to stay
    // unchanged until the dialog has closed.
    buttons.push_back({button.id, button.text.c_str()});
  }
  PageState state{&page, std::nullopt};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = page.owner;
  // Escape and the close box close it with IDCANCEL, which each page reads as "not now".
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW |
                   TDF_CALLBACK_TIMER | TDF_SIZE_TO_CONTENT;
  if (page.progress_bar) config.dwFlags |= TDF_SHOW_PROGRESS_BAR;
  if (page.expanded_by_default) config.dwFlags |= TDF_EXPANDED_BY_DEFAULT;
  if (!page.expanded.empty()) config.dwFlags |= TDF_ENABLE_HYPERLINKS;
  if (page.close_button) config.dwCommonButtons |= TDCBF_CLOSE_BUTTON;
  if (page.cancel_button) config.dwCommonButtons |= TDCBF_CANCEL_BUTTON;
  config.pszWindowTitle = page.title.c_str();
  config.pszMainInstruction = page.instruction.c_str();
  config.pszContent = page.content.c_str();
  if (!page.expanded.empty()) {
    config.pszExpandedInformation = page.expanded.c_str();
    // Windows names these two by the state the expander is in, the page by what a click does: the
    // text shown while expanded is therefore collapse_label.
    config.pszExpandedControlText = page.collapse_label.c_str();
    config.pszCollapsedControlText = page.expand_label.c_str();
  }
  config.cButtons = static_cast<UINT>(buttons.size());
  config.pButtons = buttons.empty() ? nullptr : buttons.data();
  config.nDefaultButton = page.default_button;
  config.pfCallback = page_callback;
  // A pointer to a local is enough, because TaskDialogIndirect returns only after the dialog has
  // closed and makes no callback later.
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&state);

  int pressed = 0;
  const HRESULT result = controls.task_dialog(&config, &pressed, nullptr, nullptr);
  if (FAILED(result)) {
    return refuse("Cannot show the update dialog: TaskDialogIndirect failed with HRESULT " +
                  std::to_string(static_cast<unsigned long>(result)) + ".");
  }
  // Comes before pressed, which holds only the IDCANCEL that the timer posted to close the dialog.
  if (state.timer_result) return *state.timer_result;
  // A desktop without a display (Wine's, made before any display was there) ends the
  // dialog at once without a button: it was never seen, so it answers nothing.
  if (pressed <= 0) return refuse("The update dialog could not be shown on this desktop.");
  return pressed;
}

}  // namespace korvex::dialog
