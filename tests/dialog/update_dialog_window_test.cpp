// The update dialog in real windows under Xvfb and Wine (tests/dialog/xvfb_run.py runs
// this program): each page is found, its texts read and its buttons pressed with window
// messages, as a person would with the mouse, and the outcome checked in the job folder.
// Each page is photographed for the documentation. The first test must stay first: it
// sees the process before any dialog was shown.
#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "capi/korvex_app.h"
#include "dialog/background_checks.hpp"
#include "dialog/offer_memory.hpp"
#include "dialog/update_dialog.hpp"
#include "platform/text.hpp"
#include "records/feed_statement.hpp"
#include "support/dialog_windows.hpp"
#include "support/kit_installation.hpp"
#include "support/net_servers.hpp"
#include "support/release_signing.hpp"
#include "support/test_app.hpp"
#include "support/windows_test_support.hpp"

namespace korvex::dialog {
namespace {

using namespace std::chrono_literals;

// In decimal units this is the 3.0 MB that the pages are searched for; in units of 1048576 bytes
// it would read 2.9.
constexpr std::size_t kSize = 3000000;  // three seconds through nginx's /slow/

std::optional<std::wstring> environment(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD length = GetEnvironmentVariableW(name, value, 4096);
  // Zero stands for a variable that is unset or empty. If the value does not fit, Windows returns
  // the size it needs, which is 4096 or more, and the buffer must not be read.
  if (length == 0 || length >= 4096) return std::nullopt;
  return std::wstring(value, length);
}

using Page = test::ShownPage;

// The dialog window of process `process` (this one unless given) whose texts hold
// `instruction`, waited for.
Page wait_for_page(const std::wstring& instruction, std::chrono::milliseconds patience = 20s,
                   DWORD process = GetCurrentProcessId()) {
  // On a time-out the test is marked failed but goes on with an empty page, whose null window
  // `press`, `press_key` and `photograph` each check for.
  if (auto page = test::wait_for_shown_page(instruction, patience, process)) return *page;
  ADD_FAILURE() << "no window shows \"" << test::utf8(instruction) << "\"";
  return {};
}

// A picture of the page for docs/images, taken by xvfb_run.py.
void photograph(const Page& page, std::wstring_view name) {
  // Without the variable no pictures are wanted, and the tests run the same without them.
  const auto folder = environment(L"KORVEX_TEST_SHOT_REQUESTS");
  if (!folder || page.window == nullptr) return;
  // Let the page finish drawing first.
  std::this_thread::sleep_for(300ms);
  RECT rect{};
  GetWindowRect(page.window, &rect);
  const std::wstring base = test::host_path(test::utf8(*folder)) + L"\\" + std::wstring(name);
  // The request holds the window's screen rectangle as left, top, right and bottom, such as "100
  // 80 560 420". The answer is a file of the same base name that ends in .done.
  test::write_file(base + L".request", std::to_string(rect.left) + " " + std::to_string(rect.top) +
                                           " " + std::to_string(rect.right) + " " +
                                           std::to_string(rect.bottom));
  const auto end = std::chrono::steady_clock::now() + 20s;
  // The test must not go on before the picture is taken: its next step usually presses a button,
  // and that would change or close the page.
  while (!test::file_exists(base + L".done") && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(test::file_exists(base + L".done")) << "the screenshot was not taken";
}

// A failed assertion in this helper returns from the helper alone; the calling test goes on and
// reports what follows from the missing key press.
void press_key(const Page& page, WPARAM key) {
  ASSERT_NE(page.window, nullptr);
  ASSERT_TRUE(test::send_key(page, key));
}

// `button` is a control ID, either one of the dialog's own constants or a standard one such as
// IDCANCEL, and not a position on the page.
void press(const Page& page, int button) {
  ASSERT_NE(page.window, nullptr);
  test::click_button(page, button);
}

// Each test gets its own job folder and a freshly published 2.0.0 from the shared test servers.
// The dialog runs on a second thread through `start`, while the test's own thread finds the pages
// and presses their buttons; `finish` then collects the outcome.
class UpdateDialogWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = environment(L"KORVEX_TEST_NO_DISPLAY")) {
      GTEST_SKIP() << "no X display: " << test::utf8(*why);
    }
    // The feeds below are signed by the test, so a kit that was built with another key would
    // refuse them; such a build skips these tests.
    if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
    name = test::test_file_name(".exe");
    exe = test::executable_bytes(kSize, 11);
    test::write_file(servers().www_file(name), exe);
    feed_name = test::test_file_name(".json");
    publish("2.0.0", servers().nginx("slow/" + name));
  }

  static const test::NetServers& servers() { return test::net_servers(); }

  // Writes over the one feed file of this test, so a second call changes what the same feed URL
  // offers. The release bytes stay `exe`; only the version and the download URL differ, and the
  // feed is signed anew for them.
  void publish(std::string_view version, const std::string& url) {
    test::write_file(servers().www_file(feed_name),
                     test::feed_with_statement(test::signed_feed(exe, version, url)));
  }

  // A check as version 1.0.0 against this test's feed, without a proxy since the servers are
  // local. Tests change their copy where they need something else, such as the language or the
  // notes.
  [[nodiscard]] UpdateDialogRequest request() const {
    UpdateDialogRequest request;
    request.check.feed_url = servers().nginx(feed_name);
    request.check.application_version = "1.0.0";
    request.check.job_folder = test::utf8(jobs.path());
    request.check.network.proxy.mode = net::ProxyMode::none;
    request.check.network.timeouts.receive = 5000ms;
    request.release_notes =
        "# What is new\n- Faster start\n- See [the full list](https://example.com/notes)\n";
    request.language = Language::english;
    return request;
  }

  // `run_update_dialog` returns only when the dialog has ended, so it needs a thread of its own
  // while the test presses buttons. The lambda holds a copy of the request, and the caller's may
  // change or go away meanwhile.
  static std::future<UpdateDialogResult> start(UpdateDialogRequest request) {
    return std::async(std::launch::async, [request] { return run_update_dialog(request); });
  }

  // Returning after a time-out would not help: the destructor of a future from `std::async` waits
  // for its thread, and so would hang on the same open window.
  static UpdateDialogResult finish(std::future<UpdateDialogResult>& running) {
    if (running.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << "the dialog did not end";
      std::abort();  // a window nobody closes would hold the test run to its time-out
    }
    return running.get();
  }

  // Where the finished download of 2.0.0 lies; the unfinished one has the same name with .partial
  // after it.
  [[nodiscard]] std::wstring release_path() const { return jobs / L"Korvex-2.0.0.exe"; }

  test::TempFolder jobs;
  std::string name;
  std::string exe;
  std::string feed_name;
};

// GetModuleHandleW only looks for a module that is already loaded and never loads one, so asking
// does not disturb what is tested.
TEST_F(UpdateDialogWindows, Comctl32IsLoadedOnlyWhenTheFirstDialogIsShown) {
  // korvex-app.dll is loaded (this program imports it) and shows nothing yet.
  ASSERT_NE(GetModuleHandleW(L"korvex-app.dll"), nullptr);
  EXPECT_EQ(GetModuleHandleW(L"comctl32.dll"), nullptr);

  // The first dialog, through the DLL's C interface.
  korvex_update_check check{};
  // Each structure of the C interface starts zeroed and carries its own size, so the fields left
  // out here are null or zero.
  check.size = sizeof(check);
  const std::string feed = servers().nginx(feed_name);
  const std::string folder = test::utf8(jobs.path());
  check.feed_url = feed.c_str();
  check.application_version = "1.0.0";
  check.job_folder = folder.c_str();
  korvex_network network{};
  network.size = sizeof(network);
  network.proxy = KORVEX_PROXY_NONE;
  check.network = &network;
  korvex_update_dialog dialog{};
  dialog.size = sizeof(dialog);
  dialog.check = &check;
  dialog.application_name = "Korvex";
  dialog.language = "en";
  // The lambda refers to the locals above, strings included. `running` is declared after them and
  // so destroyed first, and its destructor waits for the thread; they outlive the call even if an
  // assertion leaves the test early.
  auto running = std::async(std::launch::async, [&] {
    korvex_update_dialog_result result{};
    result.size = sizeof(result);
    char* error = nullptr;
    EXPECT_EQ(korvex_run_update_dialog(&dialog, &result, &error), KORVEX_OK);
    korvex_free(error);
    // The outcome is copied before the result is freed and `result` is no longer to be read.
    const int outcome = result.outcome;
    korvex_update_dialog_result_free(&result);
    return outcome;
  });
  const Page offer = wait_for_page(L"A new version of Korvex is available");
  EXPECT_NE(GetModuleHandleW(L"comctl32.dll"), nullptr);
  // Closing the offer without a choice counts as being reminded later, not as skipping the
  // release.
  press(offer, IDCANCEL);  // Escape
  ASSERT_EQ(running.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(running.get(), KORVEX_DIALOG_REMIND_LATER);
}

// The same job folder is used for three starts: the first skips 2.0.0, the second must stay silent
// about it, and the third must offer 2.1.0 in spite of the skip record.
TEST_F(UpdateDialogWindows, TheOfferShowsBothVersionsAndTheNotesAndSkipHoldsForThatReleaseAlone) {
  auto running = start(request());
  const Page offer = wait_for_page(L"A new version of Korvex is available");
  EXPECT_NE(offer.texts.find(L"Korvex 2.0.0 is available. You have 1.0.0."), std::wstring::npos);
  EXPECT_NE(offer.texts.find(L"What is new"), std::wstring::npos) << test::utf8(offer.texts);
  EXPECT_NE(offer.texts.find(L"\u2022 Faster start"), std::wstring::npos);
  // The task dialog's text still holds the anchor as markup, so the rendered link can be compared
  // as it was written.
  EXPECT_NE(offer.texts.find(L"<a href=\"https://example.com/notes\">the full list</a>"),
            std::wstring::npos);
  for (const wchar_t* button : {L"Install and restart", L"Remind me later", L"Skip this version"}) {
    EXPECT_NE(offer.texts.find(button), std::wstring::npos) << test::utf8(button);
  }
  wchar_t title[256] = {};
  GetWindowTextW(offer.window, title, 256);
  EXPECT_EQ(std::wstring(title), L"Korvex update");
  // Made per-monitor DPI aware, so that Windows scales it on each monitor itself.
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(offer.window)),
            DPI_AWARENESS_PER_MONITOR_AWARE);
  photograph(offer, L"update-dialog-offer");
  press(offer, kSkipButton);
  const UpdateDialogResult result = finish(running);
  EXPECT_EQ(result.outcome, DialogOutcome::skipped);
  EXPECT_EQ(test::read_file(jobs / std::wstring(kSkippedReleaseName)), "2.0.0\n");
  // No partial file: nothing was downloaded before a button was chosen.
  EXPECT_FALSE(test::file_exists(release_path() + L".partial"));

  // A later start: 2.0.0 is not offered again, without a window.
  const UpdateDialogResult again = run_update_dialog(request());
  // This start ran on the test's own thread, with nobody to press a button, because it has to
  // return without opening a window.
  EXPECT_EQ(again.outcome, DialogOutcome::held_back);

  // A newer release is.
  publish("2.1.0", servers().nginx("slow/" + name));
  auto newer = start(request());
  const Page offer_newer = wait_for_page(L"Korvex 2.1.0 is available. You have 1.0.0.");
  press(offer_newer, kRemindButton);
  EXPECT_EQ(finish(newer).outcome, DialogOutcome::remind_later);
}

TEST_F(UpdateDialogWindows, RemindMeLaterWaitsItsTimeAcrossStartsThenOffersAgain) {
  UpdateDialogRequest wait = request();
  // Long enough for the next start to fall within it, and short enough to wait out in the test.
  wait.remind_interval = 3s;
  const std::uint64_t before = unix_seconds_now();
  auto running = start(wait);
  press(wait_for_page(L"A new version of Korvex is available"), kRemindButton);
  EXPECT_EQ(finish(running).outcome, DialogOutcome::remind_later);
  const auto after = remind_after(test::utf8(jobs.path()));
  ASSERT_TRUE(after && *after);
  // The recorded time lies between two clock readings. If `before` is 100 and the button is
  // pressed at 102, the record is 105: not below 103, and not above the present time plus 3.
  EXPECT_GE(**after, before + 3);
  EXPECT_LE(**after, unix_seconds_now() + 3);

  // While it waits, a new start shows nothing.
  EXPECT_EQ(run_update_dialog(wait).outcome, DialogOutcome::held_back);
  // Then the offer comes again.
  while (unix_seconds_now() <= **after) std::this_thread::sleep_for(100ms);
  // The loop above ends only when the clock is past the recorded second, so this start falls
  // clearly after the reminder.
  auto later = start(wait);
  press(wait_for_page(L"A new version of Korvex is available"), kRemindButton);
  EXPECT_EQ(finish(later).outcome, DialogOutcome::remind_later);
}

// Two runs share one job folder. The first is cancelled midway and must leave the partial file
// with its resume record; the second must ask the server only for the bytes that are missing.
TEST_F(UpdateDialogWindows, CancelKeepsAResumablePartialAndTheNextInstallResumesIt) {
  auto running = start(request());
  press(wait_for_page(L"A new version of Korvex is available"), kInstallButton);
  const Page progress = wait_for_page(L"Downloading Korvex 2.0.0");
  // Wait until some of the release arrived and the page shows it.
  Page shown;
  // A page's texts are those read when it was found, so the page is looked up again on each round
  // until its progress line names the total.
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < end) {
    shown = wait_for_page(L"Downloading Korvex 2.0.0");
    if (shown.texts.find(L" of 3.0 MB (") != std::wstring::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(shown.texts.find(L" of 3.0 MB ("), std::wstring::npos) << test::utf8(shown.texts);
  EXPECT_NE(shown.texts.find(L"Cancel"), std::wstring::npos);
  photograph(progress, L"update-dialog-progress");
  // The page found first still serves for the press, as the window is the same one; only its texts
  // have grown old.
  press(progress, IDCANCEL);
  const UpdateDialogResult result = finish(running);
  EXPECT_EQ(result.outcome, DialogOutcome::cancelled);
  EXPECT_TRUE(test::file_exists(release_path() + L".partial"));
  EXPECT_TRUE(test::file_exists(release_path() + L".partial.resume"));
  EXPECT_FALSE(test::file_exists(release_path()));
  // The size is read while no dialog runs, so it is exactly where the next download has to begin.
  const auto kept = test::read_file(release_path() + L".partial");
  ASSERT_TRUE(kept);
  ASSERT_GT(kept->size(), 0u);

  // Install again: the download goes on from the partial file (through the fault
  // server, which logs the Range it was asked for), and the restart is offered.
  publish("2.0.0", servers().fault("ranges/" + name));
  // The feed now gives another URL for the same version and the same bytes, and the partial file
  // must still be taken up.
  auto again = start(request());
  press(wait_for_page(L"A new version of Korvex is available"), kInstallButton);
  const Page restart = wait_for_page(L"Korvex 2.0.0 is ready to install");
  EXPECT_NE(restart.texts.find(L"Restart now"), std::wstring::npos);
  EXPECT_NE(restart.texts.find(L"When I close Korvex"), std::wstring::npos);
  photograph(restart, L"update-dialog-restart");
  // This choice starts no hand-over while the dialog runs. The dialog returns what the application
  // needs to do it at its exit, which is checked below.
  press(restart, kRestartAtExitButton);
  const UpdateDialogResult done = finish(again);
  EXPECT_EQ(done.outcome, DialogOutcome::restart_at_exit);
  // The whole file is compared, so a resume that joined the two parts at the wrong offset would
  // show here.
  EXPECT_EQ(test::read_file(release_path()), exe);
  ASSERT_TRUE(done.at_exit);
  EXPECT_EQ(done.at_exit->downloaded_exe, test::utf8(release_path()));
  EXPECT_TRUE(done.at_exit->relaunch);
  // With 1200000 bytes kept, the logged request must hold "bytes=1200000-": an open range from the
  // first missing byte.
  EXPECT_NE(servers()
                .fault_requests("ranges/" + name)
                .find("bytes=" + std::to_string(kept->size()) + "-"),
            std::string::npos)
      << servers().fault_requests("ranges/" + name);
}

// The download succeeds here and only the last step fails, so the error page is reached by way of
// the restart page.
TEST_F(UpdateDialogWindows, AFailedHandOverIsOneSentenceWithTheKitsLineUnderDetails) {
  auto running = start(request());
  press(wait_for_page(L"A new version of Korvex is available"), kInstallButton);
  // This test program is no installed Korvex.exe with the updater beside it: the kit
  // refuses the hand-over, and the dialog says so.
  press(wait_for_page(L"Korvex 2.0.0 is ready to install", 30s), kRestartNowButton);
  const Page error = wait_for_page(L"Korvex could not be updated");
  EXPECT_NE(error.texts.find(L"The update could not be completed. Try again later."),
            std::wstring::npos)
      << test::utf8(error.texts);
  EXPECT_NE(error.texts.find(L"Details"), std::wstring::npos);
  photograph(error, L"update-dialog-error");
  press(error, IDCLOSE);
  const UpdateDialogResult result = finish(running);
  EXPECT_EQ(result.outcome, DialogOutcome::failed);
  ASSERT_TRUE(result.error);
  // The line from the result must be on the page as well, so a person who reads out the details
  // names the same failure that the application gets.
  EXPECT_NE(error.texts.find(platform::widen(result.error->line())), std::wstring::npos)
      << test::utf8(error.texts);
}

// The failure comes from the feed check itself, so the error page is the first one shown and no
// offer goes before it.
TEST_F(UpdateDialogWindows, ANetworkThatWantsASignInSaysSoFirst) {
  UpdateDialogRequest portal = request();
  // A network that sends every connection to its sign-in page answers with a certificate
  // that is not the server's.
  portal.check.feed_url = servers().at(servers().untrusted_port, feed_name);
  auto running = start(portal);
  const Page error = wait_for_page(L"Korvex could not be updated");
  EXPECT_NE(error.texts.find(L"This network wants you to sign in first."), std::wstring::npos)
      << test::utf8(error.texts);
  photograph(error, L"update-dialog-sign-in");
  press(error, IDCLOSE);
  EXPECT_EQ(finish(running).outcome, DialogOutcome::failed);
}

TEST_F(UpdateDialogWindows, OnAMeteredConnectionItAsksBeforeItDownloads) {
  UpdateDialogRequest metered = request();
  // The request's own answer takes the place of the system's, so the question comes up whatever
  // connection the test machine has.
  metered.connection_metered = [] { return std::optional<bool>(true); };
  auto running = start(metered);
  press(wait_for_page(L"A new version of Korvex is available"), kInstallButton);
  const Page ask = wait_for_page(L"This connection may cost money");
  EXPECT_NE(ask.texts.find(L"The update is 3.0 MB. Download it over this metered connection?"),
            std::wstring::npos)
      << test::utf8(ask.texts);
  photograph(ask, L"update-dialog-metered");
  press(ask, kMeteredWaitButton);
  EXPECT_EQ(finish(running).outcome, DialogOutcome::metered_wait);
  // Other files may be left in the job folder, but no part of the release: waiting means that its
  // download never began.
  EXPECT_TRUE(test::list_folder(jobs.path()).empty() ||
              !test::file_exists(release_path() + L".partial"));

  // "Download now" goes on to the download.
  auto again = start(metered);
  // The job folder is the same as before, so this offer also shows that choosing to wait does not
  // hold the release back.
  press(wait_for_page(L"A new version of Korvex is available"), kInstallButton);
  press(wait_for_page(L"This connection may cost money"), kMeteredDownloadButton);
  press(wait_for_page(L"Downloading Korvex 2.0.0"), IDCANCEL);
  EXPECT_EQ(finish(again).outcome, DialogOutcome::cancelled);
}

// Each row serves a feed and perhaps a notes file, then looks for the notes' text on the offer.
// Notes that are missing or fail their check must cost only themselves: the offer has to appear in
// every row.
TEST_F(UpdateDialogWindows, SignedNotesFromBesideTheFeedAreShownAndNotesChangedOnTheHostAreNot) {
  // The notes beside the feed, their SHA-256 in its statement, as korvex-release publish
  // --notes writes them.
  const std::string notes = "- Signed and sealed\n";
  // The signed feed without a statement. It is used bare in the last row and wrapped in a
  // statement, with or without the notes' hash, in the others.
  const std::string envelope = test::signed_feed(exe, "2.0.0", servers().nginx("slow/" + name));
  const std::string named =
      test::feed_with_statement(envelope, {.notes_sha256 = test::cng_sha256_hex(notes)});
  // The notes' name follows from the feed's, so the file has to lie beside the feed under exactly
  // this name to be found.
  const std::wstring notes_file = servers().www_file(notes_name_beside(feed_name));
  const struct {
    const char* name;
    std::string feed;
    std::optional<std::string> served;  // none: no notes file
    bool shown;
  } cases[] = {
      {"named", named, notes, true},
      {"changed on the host", named, "- Signed and sealed, and changed\n", false},
      {"named but missing", named, std::nullopt, false},
      {"none named", test::feed_with_statement(envelope), notes, false},
      {"a plain envelope", envelope, notes, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(servers().www_file(feed_name), c.feed);
    if (c.served) {
      test::write_file(notes_file, *c.served);
    } else {
      // The row before may have left its notes, and a missing file is just what this row tests.
      DeleteFileW(notes_file.c_str());
    }
    // A job folder for each row: the reminder chosen at the end of one row would otherwise hold
    // back the offer of the next.
    test::TempFolder own_jobs;
    UpdateDialogRequest published = request();
    // The request's own notes are removed, so that any notes on the page can only be those fetched
    // from beside the feed.
    published.release_notes.clear();
    published.check.job_folder = test::utf8(own_jobs.path());
    // True for the last row alone, whose feed is the envelope itself; without this the check would
    // not take a feed that has no statement.
    published.check.accept_plain_envelope = c.feed == envelope;
    auto running = start(published);
    // The offer stands whether its notes are shown or not.
    const Page offer = wait_for_page(L"A new version of Korvex is available");
    // Compares found with expected, so it fails both ways. The changed notes begin with the same
    // words, so they would be noticed if they were shown.
    EXPECT_EQ(offer.texts.find(L"Signed and sealed") != std::wstring::npos, c.shown)
        << test::utf8(offer.texts);
    press(offer, kRemindButton);
    EXPECT_EQ(finish(running).outcome, DialogOutcome::remind_later);
  }
}

// The offer of a check in the background, shown as the dialog, has the signed notes too:
// fetched on the schedule's worker, not on the UI thread.
TEST_F(UpdateDialogWindows, ABackgroundCheckShowsTheOfferWithTheNotesSignedBesideTheFeed) {
  const std::string notes = "- Checked in the background\n";
  test::write_file(servers().www_file(notes_name_beside(feed_name)), notes);
  test::write_file(
      servers().www_file(feed_name),
      test::feed_with_statement(test::signed_feed(exe, "2.0.0", servers().nginx("slow/" + name)),
                                {.notes_sha256 = test::cng_sha256_hex(notes)}));
  // Shared by both threads: the test sets it, and the message loop reads it to know when to end.
  std::atomic<bool> done{false};
  // This thread plays the application's UI thread: it starts the checks and then dispatches
  // messages, through which the offer comes to be shown. It returns an empty string, or the
  // refusal's line if the checks could not start.
  auto ui_thread = std::async(std::launch::async, [&]() -> std::string {
    BackgroundRequest background;
    background.dialog = request();
    background.dialog.release_notes.clear();
    background.schedule = {500ms, 0ms};
    auto checks = BackgroundChecks::start(std::move(background));
    if (!checks) return checks.error().line();
    const auto end = std::chrono::steady_clock::now() + 30s;
    // The limit ends the loop even if no offer comes and the test never sets `done`.
    while (!done && std::chrono::steady_clock::now() < end) {
      MSG message;
      // `done` is read after each message: a later offer is not shown once the test is
      // through with the first.
      while (!done && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      // PeekMessageW does not wait for messages, so a short sleep keeps the loop from spinning
      // while `done` is still looked at often.
      std::this_thread::sleep_for(20ms);
    }
    // `checks` is destroyed as the lambda returns, so the background checks end on the same thread
    // that started them.
    return {};
  });
  const Page offer = wait_for_page(L"A new version of Korvex is available");
  EXPECT_NE(offer.texts.find(L"Checked in the background"), std::wstring::npos)
      << test::utf8(offer.texts);
  // Set before the button is pressed: once the dialog closes and the loop goes on, it must already
  // see that it is to stop.
  done = true;
  press(offer, kRemindButton);
  if (ui_thread.wait_for(30s) != std::future_status::ready) {
    ADD_FAILURE() << "the background checks did not end";
    std::abort();  // a window nobody closes would hold the test run to its time-out
  }
  EXPECT_EQ(ui_thread.get(), "");
}

// The keys go to the page itself and no button is named, so this tests which button each page has
// made its default.
TEST_F(UpdateDialogWindows, EnterDoesWhatTheDefaultButtonSaysAndEscapeCancels) {
  // Enter installs; on the download, Escape cancels it.
  auto running = start(request());
  press_key(wait_for_page(L"A new version of Korvex is available"), VK_RETURN);
  press_key(wait_for_page(L"Downloading Korvex 2.0.0"), VK_ESCAPE);
  EXPECT_EQ(finish(running).outcome, DialogOutcome::cancelled);
  // On a metered connection Enter waits: nothing that costs money by a stray key.
  UpdateDialogRequest metered = request();
  metered.connection_metered = [] { return std::optional<bool>(true); };
  auto asked = start(metered);
  press(wait_for_page(L"A new version of Korvex is available"), kInstallButton);
  press_key(wait_for_page(L"This connection may cost money"), VK_RETURN);
  // Had Enter meant the download, the outcome would have been another one and a progress page
  // would have opened.
  EXPECT_EQ(finish(asked).outcome, DialogOutcome::metered_wait);
}

// The program is run to its end with its output captured. A dialog that opened would wait for a
// person, and the 30 seconds would run out.
TEST_F(UpdateDialogWindows, NoWindowAtAllInASelfTest) {
  // The dialog's application started as the updater starts a new version's self-test.
  test::TempFolder temporary;
  test::ProcessOptions options;
  options.capture_output = true;
  options.timeout = 30s;
  // A working feed with a newer release is given, so the lack of an offer cannot be put down to
  // there being nothing to offer.
  options.environment[L"KORVEX_TEST_FEED_URL"] = platform::widen(servers().nginx(feed_name));
  options.environment[L"KORVEX_TEST_JOB_FOLDER"] = jobs.path();
  const auto ran = test::run_program(test::built_program(L"korvex-dialog-test-app.exe"),
                                     {L"--self-test", temporary / L"report.json"}, options);
  EXPECT_EQ(ran.exit_code, 0u);
  // The program prints the outcome by name, and the empty job folder below shows that the dialog
  // wrote nothing there either.
  EXPECT_EQ(test::without_carriage_returns(ran.standard_output), "no_desktop\n");
  EXPECT_TRUE(test::list_folder(jobs.path()).empty());
}

// Only the language differs from the English offer. The umlauts are written as escapes, so the
// comparison does not hang on the encoding of this source file.
TEST_F(UpdateDialogWindows, GermanTextsComeFromTheirTable) {
  UpdateDialogRequest german = request();
  german.language = Language::german;
  auto running = start(german);
  const Page offer = wait_for_page(L"Eine neue Version von Korvex ist verf\u00fcgbar");
  EXPECT_NE(offer.texts.find(L"Diese Version \u00fcberspringen"), std::wstring::npos);
  photograph(offer, L"update-dialog-offer-de");
  press(offer, kRemindButton);
  EXPECT_EQ(finish(running).outcome, DialogOutcome::remind_later);
}

// The whole way in separate processes, once for each restart button: the installed 1.0.0 shows the
// offer, downloads 2.0.0 and hands over, and then the new version has to start and leave its
// record.
TEST_F(UpdateDialogWindows, Korvex100OffersTheSignedReleaseDownloadsHandsOverAnd200Starts) {
  for (const int button : {kRestartNowButton, kRestartAtExitButton}) {
    SCOPED_TRACE(button == kRestartNowButton ? "Restart now" : "When I close Korvex");
    test::KitInstallation installation;
    // The dialog's test application takes the place of the installed Korvex.exe, so the dialog
    // runs from the very file that is to be replaced.
    test::copy_file(test::built_program(L"korvex-dialog-test-app.exe"), installation.target);
    // The release is test app 2, served by nginx with its feed.
    const auto release = test::read_file(installation.staged);
    ASSERT_TRUE(release);
    // The staged copy is removed once it is read, so the new version can reach the installation
    // only through the download.
    ASSERT_TRUE(DeleteFileW(installation.staged.c_str()));
    // The button's ID is part of the name, so the two rounds do not share a feed or a release on
    // the server.
    const std::string served = test::test_file_name("-" + std::to_string(button));
    test::write_file(servers().www_file(served + ".exe"), *release);
    // With its notes, signed as korvex-release publish --notes signs them.
    const std::string notes = "- Faster start\n- A new look\n";
    // Named after the feed as the dialog expects it: for x.json the notes are x-notes.txt.
    test::write_file(servers().www_file(served + "-notes.txt"), notes);
    test::write_file(servers().www_file(served + ".json"),
                     test::feed_with_statement(
                         test::signed_feed(*release, "2.0.0", servers().nginx(served + ".exe")),
                         {.notes_sha256 = test::cng_sha256_hex(notes)}));
    test::TempFolder temporary;
    test::ProcessOptions options;
    test::use_temporary_folder(options, temporary.path());
    options.environment[L"KORVEX_TEST_JOB_FOLDER"] = installation.job_folder;
    options.capture_output = true;
    options.timeout = 60s;

    // `run_program` returns only when the application has ended, so it runs on another thread
    // while this one works the application's windows.
    auto application = std::async(std::launch::async, [&] {
      return test::run_program(
          installation.target,
          {installation.job_folder, platform::widen(servers().nginx(served + ".json"))}, options);
    });
    // The application's window, found by its texts among every process's: the process is
    // this installation's Korvex.exe, not another test's of that name.
    const auto child = [&]() -> DWORD {
      // The process needs a moment to start, so it is looked for again and again; zero after 20
      // seconds means that it never appeared.
      const auto end = std::chrono::steady_clock::now() + 20s;
      while (std::chrono::steady_clock::now() < end) {
        if (const auto id = test::process_id_of_path(installation.target)) return *id;
        std::this_thread::sleep_for(50ms);
      }
      return 0;
    }();
    ASSERT_NE(child, 0u) << "Korvex.exe did not start";
    // The process ID has to be given from here on, as the window belongs to the child and the
    // default is this test's own process.
    const Page offer = wait_for_page(L"A new version of Korvex is available", 20s, child);
    EXPECT_NE(offer.texts.find(L"Korvex 2.0.0 is available. You have 1.0.0."), std::wstring::npos);
    EXPECT_NE(offer.texts.find(L"\u2022 A new look"), std::wstring::npos)
        << test::utf8(offer.texts);
    press(offer, kInstallButton);
    press(wait_for_page(L"Korvex 2.0.0 is ready to install", 30s, child), button);
    ASSERT_EQ(application.wait_for(60s), std::future_status::ready);
    const test::ProcessResult ran = application.get();
    EXPECT_EQ(ran.exit_code, 0u) << ran.standard_output;
    // The second button gives two lines: the dialog returns first, and the application hands over
    // only when it is about to exit.
    EXPECT_EQ(
        test::without_carriage_returns(ran.standard_output),
        button == kRestartNowButton ? "restart_now\n" : "restart_at_exit\nhanded over at exit\n");
    const std::wstring started = installation.install_folder + L"\\" + test::kStartRecordName;
    // The application ending is not the end of the update: the new version starts after it, and
    // its record appears only then, hence the long wait.
    ASSERT_TRUE(test::wait_for_file(started, 120s)) << "the new version was not started";
    const JsonValue record = test::read_json_file(started);
    EXPECT_EQ(test::string_member(record, "version"), "2.0.0");
    // The job folder's result is compared as a whole, so the update must be recorded as a success
    // and not merely have started the new program.
    EXPECT_EQ(installation.result(), test::success_result("2.0.0"));
  }
}

}  // namespace
}  // namespace korvex::dialog
