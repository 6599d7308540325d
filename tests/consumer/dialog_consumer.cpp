// An application that offers its updates in the kit's dialog, in C++ on Korvex::dialog from
// the installed package:
//   consumer-dialog.exe JOB_FOLDER FEED_URL   the dialog, then its outcome on standard output
// Started as the updater starts a new version's self-test, it asks for the dialog all the
// same, with the job folder and the feed of KORVEX_CONSUMER_JOB_FOLDER and
// KORVEX_CONSUMER_FEED_URL, prints the outcome, which must be that nothing was shown, and
// answers the self-test.
#include <cstdlib>
#include <iostream>
#include <string>

#include <korvex/dialog/update_dialog.hpp>
#include <korvex/kit.hpp>

namespace dialog = korvex::dialog;

namespace {

const char* outcome_name(dialog::DialogOutcome outcome) {
  switch (outcome) {
    case dialog::DialogOutcome::no_update: return "no_update";
    case dialog::DialogOutcome::held_back: return "held_back";
    case dialog::DialogOutcome::no_desktop: return "no_desktop";
    case dialog::DialogOutcome::skipped: return "skipped";
    case dialog::DialogOutcome::remind_later: return "remind_later";
    case dialog::DialogOutcome::cancelled: return "cancelled";
    case dialog::DialogOutcome::failed: return "failed";
    case dialog::DialogOutcome::restart_now: return "restart_now";
    case dialog::DialogOutcome::restart_at_exit: return "restart_at_exit";
    case dialog::DialogOutcome::metered_wait: return "metered_wait";
  }
  return "?";
}

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

dialog::UpdateDialogResult show(const std::string& job_folder, const std::string& feed_url) {
  dialog::UpdateDialogRequest request;
  request.application_name = L"Korvex";
  request.check.feed_url = feed_url;
  request.check.application_version = "1.0.0";
  request.check.job_folder = job_folder;
  const auto result = dialog::run_update_dialog(request);
  std::cout << outcome_name(result.outcome) << "\n";
  if (result.error) std::cout << result.error->line() << "\n";
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto report = korvex::app::self_test_report_path()) {
    const auto result =
        show(variable("KORVEX_CONSUMER_JOB_FOLDER"), variable("KORVEX_CONSUMER_FEED_URL"));
    return korvex::app::run_self_test(*report, [&](std::vector<korvex::app::ReportMember>&) {
      return result.outcome == dialog::DialogOutcome::no_desktop;
    });
  }
  if (argc != 3) return 2;
  const auto result = show(argv[1], argv[2]);
  if (result.at_exit) {
    // The application's own work goes on here; as it closes:
    const auto handed = dialog::hand_over_at_exit(*result.at_exit);
    if (!handed) {
      std::cout << handed.error().line() << "\n";
      return 1;
    }
  }
  return result.outcome == dialog::DialogOutcome::failed ? 1 : 0;
}
