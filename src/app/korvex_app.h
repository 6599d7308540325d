/* korvex_app.h: the application's kit for Korvex-Updater.exe as a C interface, exported by
 * korvex-app.dll (built with the updater, with the same publisher key).
 *
 * Every text passed in or handed out is UTF-8 and ends with a NUL. A text that the kit
 * hands out belongs to the caller, who frees it with korvex_free (the DLL has a heap of its
 * own); a struct that the kit fills is freed with its own function, which frees its texts.
 * A function that can fail returns KORVEX_OK or KORVEX_FAILED; on failure *error, when
 * `error` is not NULL, receives one line saying why: for what the updater itself would
 * refuse, exactly the line the updater prints, "{status code}: {message}".
 *
 * The structs that cross the boundary begin with their size, which the caller sets to
 * sizeof the struct; members are only ever added at their end. */
#ifndef KORVEX_APP_H
#define KORVEX_APP_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(KORVEX_APP_BUILDING_DLL)
#define KORVEX_APP_API __declspec(dllexport)
#else
#define KORVEX_APP_API __declspec(dllimport)
#endif
#else
#define KORVEX_APP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define KORVEX_OK 0
#define KORVEX_FAILED 1

/* Frees a text that the kit handed out; NULL is allowed. */
KORVEX_APP_API void korvex_free(char* text);

/* Whether the updater would accept the downloaded release, asked while the application
 * still runs: the updater's own checks with its built-in key (envelope, signature,
 * manifest rules, channel, the download's size, "MZ" and SHA-256). `channel` NULL means
 * "stable". On success *version (when `version` is not NULL) receives the release's
 * version. */
KORVEX_APP_API int korvex_check_release(const char* envelope_text, const char* downloaded_exe,
                                        const char* channel, char** version, char** error);

typedef struct korvex_handover {
  size_t size;                /* sizeof(korvex_handover) */
  const char* job_folder;     /* absolute, outside the installation folder */
  const char* downloaded_exe; /* absolute, directly in job_folder */
  const char* envelope_text;  /* the update envelope exactly as received */
  const char* channel;        /* NULL means "stable" */
  int relaunch;               /* non-zero: the updater starts the application again */
} korvex_handover;

typedef struct korvex_handed_over {
  size_t size;                 /* sizeof(korvex_handed_over), set by the caller */
  char* job_file;              /* the job written; the updater deletes it when done */
  uint32_t updater_process_id; /* the updater, which waits for this process to exit */
  char* version;               /* the release that the updater will install */
} korvex_handed_over;

/* Checks the job as the updater will and the release as korvex_check_release does,
 * deletes an update-result.json of an earlier update, writes the job and starts
 * Korvex-Updater.exe from the running program's folder on it. On KORVEX_OK the application
 * exits; on KORVEX_FAILED nothing is left that would be taken for a job. `handed_over` may
 * be NULL. */
KORVEX_APP_API int korvex_hand_over(const korvex_handover* request, korvex_handed_over* handed_over,
                                    char** error);
KORVEX_APP_API void korvex_handed_over_free(korvex_handed_over* handed_over);

/* 1 when the process was started as `--self-test <report path>`, with *report_path (when
 * `report_path` is not NULL) receiving the path; 0 otherwise. Ask it first, before any
 * single-instance lock, window or network use. */
KORVEX_APP_API int korvex_self_test_report_path(char** report_path);

/* A further member of the health report, with a text value. */
typedef struct korvex_report_member {
  const char* name;
  const char* value;
} korvex_report_member;

/* Writes {"ok": true or false, further members...} through a temporary file renamed into
 * place. A member named "ok" or a name given twice is refused and nothing is written. */
KORVEX_APP_API int korvex_write_health_report(const char* report_path, int ok,
                                              const korvex_report_member* members,
                                              size_t member_count, char** error);

/* The application's own check: non-zero when this version works. */
typedef int (*korvex_self_test_check)(void* context);

/* Runs `check`, writes the report and returns the self-test's exit code: 0 when the check
 * passed and its report was written, else 1. */
KORVEX_APP_API int korvex_run_self_test(const char* report_path, korvex_self_test_check check,
                                        void* context);

/* 1 when the updater started this process at the end of its run (KORVEX_AFTER_UPDATE=1). */
KORVEX_APP_API int korvex_started_after_update(void);

#define KORVEX_NO_RESULT 0     /* no update-result.json: the update was not done */
#define KORVEX_INSTALLED 1     /* the release is installed */
#define KORVEX_UPDATE_FAILED 2 /* the update failed; `code` and `message` say how */

typedef struct korvex_last_update {
  size_t size;   /* sizeof(korvex_last_update), set by the caller */
  int outcome;   /* KORVEX_NO_RESULT, KORVEX_INSTALLED or KORVEX_UPDATE_FAILED */
  char* code;    /* "installed" or the status code; NULL without a result */
  char* message; /* for people; NULL without a result */
  char* version; /* the installed version; NULL unless installed */
} korvex_last_update;

/* Reads update-result.json in the job folder (absolute) with the updater's strict decoder.
 * A missing file is KORVEX_OK with KORVEX_NO_RESULT; a malformed one is KORVEX_FAILED. */
KORVEX_APP_API int korvex_read_last_update(const char* job_folder, korvex_last_update* last_update,
                                           char** error);
KORVEX_APP_API void korvex_last_update_free(korvex_last_update* last_update);

#ifdef __cplusplus
}
#endif

#endif /* KORVEX_APP_H */
