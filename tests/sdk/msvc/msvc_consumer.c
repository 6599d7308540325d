/* A C program built for the MSVC target against korvex-app.lib. Run plainly it prints the
 * kit's key and the answers of two calls that read the job folder; run by the updater's
 * rules as `--self-test REPORT` it answers through the kit. Freestanding: it writes with
 * kernel32 alone, since no C runtime for this target is installed here. */
#include <stddef.h>

#include <korvex/korvex_app.h>

__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* bytes, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) unsigned long __stdcall GetTempPathA(unsigned long size, char* path);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

/* The compiler may call these for a struct's initializer even in a freestanding program. */
void* memset(void* bytes, int value, size_t size) {
  unsigned char* at = bytes;
  while (size-- > 0) *at++ = (unsigned char)value;
  return bytes;
}

static void say(const char* text) {
  unsigned long size = 0;
  unsigned long written = 0;
  while (text[size] != '\0') ++size;
  WriteFile(GetStdHandle((unsigned long)-11), text, size, &written, NULL);
}

static int works(void* context) {
  (void)context;
  return 1;
}

static void fail(char* error) {
  say("failed: ");
  say(error);
  say("\n");
  korvex_free(error);
  ExitProcess(1);
}

void mainCRTStartup(void) {
  char* report = NULL;
  char* error = NULL;
  if (korvex_self_test_report_path(&report)) {
    int exit_code = korvex_run_self_test(report, works, NULL);
    korvex_free(report);
    ExitProcess((unsigned int)exit_code);
  }
  korvex_key key = {.size = sizeof key};
  if (korvex_kit_key(&key, &error) != KORVEX_OK) fail(error);
  say("kit key ");
  say(key.short_fingerprint);
  say("\n");
  korvex_key_free(&key);

  say(korvex_started_after_update() ? "started after an update\n" : "started by hand\n");

  char job_folder[300];
  if (GetTempPathA(sizeof job_folder, job_folder) == 0) ExitProcess(1);
  int busy = 1;
  if (korvex_update_in_progress(job_folder, &busy, &error) != KORVEX_OK) fail(error);
  say(busy ? "an update is in progress\n" : "no update in progress\n");
  ExitProcess(0);
}
