// Korvex.exe's side of an update through the kit, in C++. A real application is built with
// its feed URL per channel and knows its job folder; this example takes them as arguments
// (as UTF-8, the kit's encoding of every text):
//   Korvex.exe JOB_FOLDER FEED_URL   check the feed, download, hand over and exit
//   Korvex.exe JOB_FOLDER            show the outcome of the last update
#include <iostream>

#include <korvex/kit.hpp>

namespace kit = korvex::app;

constexpr const char* kVersion = "1.0.0";  // this build's own version

int main(int argc, char** argv) {
  // The updater's self-test of a new version comes first: no window, no network.
  if (const auto report = kit::self_test_report_path()) {
    return kit::run_self_test(*report, [](std::vector<kit::ReportMember>& members) {
      members.push_back({"checked", std::string("settings, database")});
      return true;  // the application's own offline check goes here
    });
  }
  // Then, before anything else: a second instance must not hold Korvex.exe open while the
  // updater replaces it.
  if (argc >= 2) {
    if (const auto busy = kit::update_in_progress(argv[1]); busy && *busy) {
      std::cout << "an update is in progress; try again in a moment\n";
      return 0;
    }
    // Then the updater that this release carries (korvex_embed_updater), when it is newer.
    const auto refreshed = kit::refresh_updater(argv[1]);
    if (refreshed.updater.outcome == kit::Refresh::refused ||
        refreshed.updater.outcome == kit::Refresh::restored) {
      std::cerr << "Korvex-Updater.exe " << refreshed.updater.text << "\n";
    }
  }
  if (argc == 2) {
    const auto last = kit::read_last_update(argv[1], kVersion);
    if (!last) {
      std::cerr << last.error().line() << "\n";
      return 1;
    }
    if (!last->outcome) {
      // A run that ended before recording a result says why on its standard error.
      std::cout << "no update result" << (last->updater_output ? ": " + *last->updater_output : "")
                << "\n";
    } else if (const auto* installed = std::get_if<korvex::Installed>(&*last->outcome)) {
      std::cout << "installed " << installed->version << "\n";
    } else {
      std::cout << "not updated: " << std::get<korvex::UpdateError>(*last->outcome).message << "\n";
    }
    return 0;
  }
  if (argc != 3) return 2;
  const auto update = kit::update_now(
      {.feed_url = argv[2],  // for instance https://updates.example.com/korvex/stable.json
       .channel = "stable",
       .application_version = kVersion,  // a release not newer than this one is no update
       .job_folder = argv[1],
       // .network: the user's own proxy configuration unless the application sets one
       .progress = [](const korvex::net::DownloadProgress& p) {
         std::cerr << p.bytes_done / 1024 << " of " << p.bytes_total / 1024 << " KiB\r";
       }});
  if (!update) {
    // For instance "verification_failed: Release signature is not valid for this publisher."
    // or "Cannot reach https://...: ...": the application shows it and keeps running; a
    // download that stopped is resumed by the next call.
    std::cerr << update.error().line() << "\n";
    return 1;
  }
  if (!update->handed_over) {
    std::cout << "no update\n";  // not newer, withdrawn, or failed here before for good
    return 0;
  }
  std::cout << "handing over " << update->handed_over->release.version << " to the updater\n";
  return 0;  // exit now: the updater waits for this process
}
