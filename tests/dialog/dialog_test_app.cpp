// Korvex.exe 1.0.0 updating through the update dialog, for the end-to-end test of the
// dialog: the C++ kit with its dialog part, as an application with a window links it.
//   korvex-dialog-test-app.exe JOB_FOLDER FEED_URL
// shows the dialog (English; the notes of KORVEX_TEST_NOTES, or without it those signed
// beside the feed), prints the outcome on standard output ("restart_now",
// "restart_at_exit", ...) and, after "When I close Korvex", hands over as it closes. Without a
// proxy and with short time-outs, for the test servers.
//   korvex-dialog-test-app.exe --self-test REPORT
// asks for the dialog all the same, with KORVEX_TEST_JOB_FOLDER and KORVEX_TEST_FEED_URL,
// and prints its outcome, which must be that no window was shown.
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/self_test.hpp"
#include "dialog/update_dialog.hpp"
#include "platform/text.hpp"

namespace {

const char* outcome_name(korvex::dialog::DialogOutcome outcome) {
  using korvex::dialog::DialogOutcome;
  switch (outcome) {
    case DialogOutcome::no_update: return "no_update";
    case DialogOutcome::held_back: return "held_back";
    case DialogOutcome::no_desktop: return "no_desktop";
    case DialogOutcome::skipped: return "skipped";
    case DialogOutcome::remind_later: return "remind_later";
    case DialogOutcome::cancelled: return "cancelled";
    case DialogOutcome::failed: return "failed";
    case DialogOutcome::restart_now: return "restart_now";
    case DialogOutcome::restart_at_exit: return "restart_at_exit";
    case DialogOutcome::metered_wait: return "metered_wait";
  }
  return "?";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace std::chrono_literals;
  const auto variable = [](const wchar_t* name) {
    wchar_t value[4096];
    const DWORD length = GetEnvironmentVariableW(name, value, 4096);
    return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
  };
  std::wstring job_folder;
  std::wstring feed_url;
  if (korvex::app::self_test_report_path()) {
    job_folder = variable(L"KORVEX_TEST_JOB_FOLDER");
    feed_url = variable(L"KORVEX_TEST_FEED_URL");
  } else if (argc == 3) {
    job_folder = argv[1];
    feed_url = argv[2];
  } else {
    return 2;
  }
  korvex::dialog::UpdateDialogRequest request;
  request.check.feed_url = korvex::platform::narrow_lossy(feed_url);
  request.check.application_version = "1.0.0";
  request.check.job_folder = korvex::platform::narrow_lossy(job_folder);
  request.check.network.proxy.mode = korvex::net::ProxyMode::none;
  request.check.network.timeouts.receive = 5000ms;
  request.language = korvex::dialog::Language::english;
  request.release_notes = korvex::platform::narrow_lossy(variable(L"KORVEX_TEST_NOTES"));
  const auto result = korvex::dialog::run_update_dialog(request);
  std::printf("%s\n", outcome_name(result.outcome));
  if (result.error) std::printf("%s\n", result.error->line().c_str());
  std::fflush(stdout);
  // The application's own work would go on here; as it closes:
  if (result.at_exit) {
    const auto handed = korvex::dialog::hand_over_at_exit(*result.at_exit);
    if (!handed) {
      std::printf("%s\n", handed.error().line().c_str());
      return 1;
    }
    std::printf("handed over at exit\n");
  }
  return 0;
}
