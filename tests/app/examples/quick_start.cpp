#include <iostream>

#include <korvex/kit.hpp>

namespace kit = korvex::app;

int main(int argc, char** argv) {
  // The updater runs each new version once as a self-test: answer it first, offline.
  if (const auto report = kit::self_test_report_path()) {
    return kit::run_self_test(*report, [](std::vector<kit::ReportMember>&) { return true; });
  }
  if (argc != 3) return 2;  // Korvex.exe JOB_FOLDER FEED_URL
  const auto update = kit::update_now({.feed_url = argv[2],
                                       .channel = "stable",
                                       .application_version = "1.0.0",
                                       .job_folder = argv[1]});
  if (!update) {
    std::cerr << update.error().line() << "\n";  // show it and keep running
  } else if (update->handed_over) {
    return 0;  // exit now: the updater waits for this process
  }
  return 0;  // the application's own work goes here
}
