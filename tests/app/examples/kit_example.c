/* Korvex.exe's side of an update through korvex-app.dll, in C. A real application is built
 * with its feed URL per channel and knows its job folder; this example takes them as
 * arguments (as UTF-8, the kit's encoding of every text):
 *   Korvex.exe JOB_FOLDER FEED_URL   check the feed, download, hand over and exit
 *   Korvex.exe JOB_FOLDER            show the outcome of the last update */
#include <stdio.h>

#include <korvex/korvex_app.h>

#define VERSION "1.0.0" /* this build's own version */

static int application_works(void* context) {
  (void)context;
  return 1; /* the application's own offline check goes here */
}

static void show_progress(void* context, uint64_t done, uint64_t total, double per_second) {
  (void)context;
  (void)per_second;
  fprintf(stderr, "%llu of %llu KiB\r", (unsigned long long)(done / 1024),
          (unsigned long long)(total / 1024));
}

int main(int argc, char** argv) {
  char* report = NULL;
  char* error = NULL;
  /* The updater's self-test of a new version comes first: no window, no network. */
  if (korvex_self_test_report_path(&report)) {
    int exit_code = korvex_run_self_test(report, application_works, NULL);
    korvex_free(report);
    return exit_code;
  }
  /* Then, before anything else: a second instance must not hold Korvex.exe open while the
   * updater replaces it. */
  int busy = 0;
  if (argc >= 2 && korvex_update_in_progress(argv[1], &busy, NULL) == KORVEX_OK && busy) {
    printf("an update is in progress; try again in a moment\n");
    return 0;
  }
  /* Then the updater that this release carries (korvex_embed_updater), when it is newer. */
  korvex_updater_refresh refreshed = {.size = sizeof refreshed};
  if (argc >= 2 && korvex_refresh_updater(argv[1], &refreshed, NULL) == KORVEX_OK) {
    if (refreshed.updater_outcome == KORVEX_REFRESH_REFUSED ||
        refreshed.updater_outcome == KORVEX_REFRESH_RESTORED) {
      fprintf(stderr, "Korvex-Updater.exe %s\n", refreshed.updater_text);
    }
    korvex_updater_refresh_free(&refreshed);
  }
  if (argc == 2) {
    korvex_last_update last = {.size = sizeof last};
    if (korvex_read_last_update_running(argv[1], VERSION, &last, &error) != KORVEX_OK) {
      fprintf(stderr, "%s\n", error);
      korvex_free(error);
      return 1;
    }
    /* A run that ended before recording a result says why on its standard error. */
    if (last.outcome == KORVEX_NO_RESULT)
      printf("no update result%s%s\n", last.updater_output ? ": " : "",
             last.updater_output ? last.updater_output : "");
    if (last.outcome == KORVEX_INSTALLED) printf("installed %s\n", last.version);
    if (last.outcome == KORVEX_UPDATE_FAILED) printf("not updated: %s\n", last.message);
    korvex_last_update_free(&last);
    return 0;
  }
  if (argc != 3) return 2;
  korvex_update_now_request request = {
      .size = sizeof request,
      .feed_url = argv[2], /* for instance https://updates.example.com/korvex/stable.json */
      .channel = "stable",
      .application_version = VERSION, /* a release not newer than this one is no update */
      .job_folder = argv[1],
      .network = NULL, /* the user's own proxy configuration */
      .progress = show_progress,
      .context = NULL,
      .cancel = NULL, /* or a flag that another thread sets to end the download */
      .retry_failed = 0};
  int handed_over = 0;
  korvex_feed_answer answer = {.size = sizeof answer};
  if (korvex_update_now(&request, &answer, &handed_over, &error) != KORVEX_OK) {
    /* For instance "verification_failed: Release signature is not valid for this
     * publisher." or "Cannot reach https://...: ...": the application shows it and keeps
     * running; a download that stopped is resumed by the next call. */
    fprintf(stderr, "%s\n", error);
    korvex_free(error);
    return 1;
  }
  if (!handed_over) {
    printf("no update\n"); /* not newer, withdrawn, or failed here before for good */
  } else {
    printf("handing over %s to the updater\n", answer.version);
  }
  korvex_feed_answer_free(&answer);
  return 0; /* on a hand-over, exit now: the updater waits for this process */
}
