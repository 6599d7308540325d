/* Korvex.exe's side of an update through korvex-app.dll, in C. A real application knows
 * its job folder and downloads the release itself; this example takes them as arguments
 * (as UTF-8, the kit's encoding of every text):
 *   Korvex.exe JOB_FOLDER DOWNLOAD ENVELOPE   check the release, hand over and exit
 *   Korvex.exe JOB_FOLDER                     show the outcome of the last update */
#include <stdio.h>
#include <stdlib.h>

#include <korvex/korvex_app.h>

#define VERSION "1.0.0" /* this build's own version */

static int application_works(void* context) {
  (void)context;
  return 1; /* the application's own offline check goes here */
}

static char* read_text(const char* path) {
  FILE* file = fopen(path, "rb");
  char* text = calloc(65536, 1);
  if (file != NULL && text != NULL) fread(text, 1, 65535, file);
  if (file != NULL) fclose(file);
  return text;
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
  if (argc != 4) return 2;
  char* envelope = read_text(argv[3]);
  korvex_handover request = {.size = sizeof request,
                             .job_folder = argv[1],
                             .downloaded_exe = argv[2],
                             .envelope_text = envelope,
                             .channel = "stable",
                             .relaunch = 1,
                             /* refused: a release not newer than this one, or one that failed
                              * here before (unless retry_failed) */
                             .application_version = VERSION,
                             .retry_failed = 0};
  korvex_handed_over handed = {.size = sizeof handed};
  int status = korvex_hand_over(&request, &handed, &error);
  free(envelope);
  if (status != KORVEX_OK) {
    /* For instance "verification_failed: Release signature is not valid for this
     * publisher.": the application shows it and keeps running. */
    fprintf(stderr, "%s\n", error);
    korvex_free(error);
    return 1;
  }
  printf("handing over %s to the updater\n", handed.version);
  korvex_handed_over_free(&handed);
  return 0; /* exit now: the updater waits for this process */
}
