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
 * sizeof the struct; members are only ever added at their end. A caller built against an
 * earlier header passes the smaller size of its struct, and the kit neither reads nor
 * writes the members that it lacks. */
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
 * still runs. It gives no running version, and a check without one is refused (the updater
 * installs any signed release, an older one too): it always returns KORVEX_FAILED with the
 * line that says so. Use korvex_check_release_with. */
KORVEX_APP_API int korvex_check_release(const char* envelope_text, const char* downloaded_exe,
                                        const char* channel, char** version, char** error);

typedef struct korvex_release_check {
  size_t size;                     /* sizeof(korvex_release_check) */
  const char* envelope_text;       /* the update envelope exactly as received */
  const char* downloaded_exe;      /* absolute path of the download */
  const char* channel;             /* NULL means "stable" */
  const char* application_version; /* the running version, required: a release not newer
                                      is refused; NULL: the check is refused */
  const char* job_folder;          /* a release that failed from here in a way that will
                                      recur is refused; NULL: no record is consulted */
  int retry_failed;                /* non-zero: such a release is not refused */
} korvex_release_check;

typedef struct korvex_checked_release {
  size_t size;   /* sizeof(korvex_checked_release), set by the caller */
  char* version; /* of the verified release */
  char* sha256;  /* its SHA-256, lower-case hex, as korvex_get_release_failures takes it */
} korvex_checked_release;

/* korvex_check_release with the application's version and the record of failed releases.
 * `checked` may be NULL. */
KORVEX_APP_API int korvex_check_release_with(const korvex_release_check* check,
                                             korvex_checked_release* checked, char** error);
KORVEX_APP_API void korvex_checked_release_free(korvex_checked_release* checked);

typedef struct korvex_handover {
  size_t size;                /* sizeof(korvex_handover) */
  const char* job_folder;     /* absolute, outside the installation folder */
  const char* downloaded_exe; /* absolute, directly in job_folder */
  const char* envelope_text;  /* the update envelope exactly as received */
  const char* channel;        /* NULL means "stable" */
  int relaunch;               /* non-zero: the updater starts the application again */
  /* Members from here on are absent in the struct of the first kit. A struct too small to
   * carry application_version is refused like a NULL one. */
  const char* application_version; /* the running version, required: a release not newer
                                      is refused; NULL: the hand-over is refused, since the
                                      updater installs any signed release, an older one
                                      too */
  int retry_failed;                /* non-zero: hand over a release that failed here before */
} korvex_handover;

/* Where the updater runs with regard to the application's job object. */
#define KORVEX_UPDATER_NO_JOB 0     /* the application is in no job */
#define KORVEX_UPDATER_BROKE_AWAY 1 /* started outside the application's job */
/* The job allows no breakaway, or a job further out kept the updater: it may end when
 * that job does. */
#define KORVEX_UPDATER_IN_APPLICATION_JOB 2

typedef struct korvex_handed_over {
  size_t size;                 /* sizeof(korvex_handed_over), set by the caller */
  char* job_file;              /* the job written; the updater deletes it when done */
  uint32_t updater_process_id; /* the updater, which waits for this process to exit */
  char* version;               /* the release that the updater will install */
  int updater_job;             /* KORVEX_UPDATER_NO_JOB, _BROKE_AWAY or _IN_APPLICATION_JOB */
} korvex_handed_over;

/* Checks the job as the updater will and the release as korvex_check_release_with does
 * (with the job folder), claims the job folder with the in-progress marker (refused while
 * an update is in progress), refuses when this user cannot write to the installation
 * folder or replace Korvex.exe, writes the job and starts Korvex-Updater.exe from the
 * running program's folder on it, with the marker naming it, and removes the
 * update-result.json of an earlier update just before the updater runs. On KORVEX_OK the
 * application exits; on KORVEX_FAILED the job folder is as it was: no job, no marker, the
 * earlier result kept. `handed_over` may be NULL. */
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

#define KORVEX_NO_RESULT 0     /* no update-result.json: see installed_without_result */
#define KORVEX_INSTALLED 1     /* the release is installed */
#define KORVEX_UPDATE_FAILED 2 /* the update failed; `code` and `message` say how */

typedef struct korvex_last_update {
  size_t size;                  /* sizeof(korvex_last_update), set by the caller */
  int outcome;                  /* KORVEX_NO_RESULT, KORVEX_INSTALLED or KORVEX_UPDATE_FAILED */
  char* code;                   /* "installed" or the status code; NULL without a result */
  char* message;                /* for people; NULL without a result */
  char* version;                /* the installed version; NULL unless installed */
  char* updater_output;         /* without a result: what the updater of the last hand-over
                                   wrote on standard error; NULL when nothing */
  int runs_installed_version;   /* 1 or 0: whether the running version given is the installed
                                   one; -1 when no version was given or none was installed */
  int installed_without_result; /* without a result: 1 when Korvex.exe is the release of the
                                   last hand-over (its signed size and SHA-256): installed
                                   but not recorded; 0 when it is not: not installed; -1
                                   when not known (no hand-over recorded, or a result) */
  char* handed_over_version;    /* that release's version when installed_without_result is
                                   0 or 1; NULL otherwise */
} korvex_last_update;

/* Reads update-result.json in the job folder (absolute) with the updater's strict decoder.
 * A missing file is KORVEX_OK with KORVEX_NO_RESULT; a malformed one is KORVEX_FAILED. */
KORVEX_APP_API int korvex_read_last_update(const char* job_folder, korvex_last_update* last_update,
                                           char** error);
/* The same, comparing the installed version with `running_version` (NULL: not compared). */
KORVEX_APP_API int korvex_read_last_update_running(const char* job_folder,
                                                   const char* running_version,
                                                   korvex_last_update* last_update, char** error);
KORVEX_APP_API void korvex_last_update_free(korvex_last_update* last_update);

/* *in_progress becomes 1 when the in-progress marker that korvex_hand_over wrote is in the
 * job folder and the process that it names (the updater, or the application handing over)
 * still runs, else 0; a marker that is not the kit's is no update in progress. Ask it at
 * start, after the self-test: a second instance would hold Korvex.exe open and block the
 * update. */
KORVEX_APP_API int korvex_update_in_progress(const char* job_folder, int* in_progress,
                                             char** error);

typedef struct korvex_release_failures {
  size_t size;           /* sizeof(korvex_release_failures), set by the caller */
  int failed;            /* 0: the release has not failed here, and the rest is empty */
  char* code;            /* the status code of the last failure; NULL when the updater ran
                            but recorded no result */
  char* message;         /* its message, or the updater's standard error */
  int refused;           /* 1: the failure will recur, and the check refuses the release
                            unless a retry is asked for */
  uint32_t failures;     /* how often it failed */
  uint64_t last_failure; /* when it last failed: nanoseconds since 1970-01-01 UTC */
} korvex_release_failures;

/* The failures recorded in the job folder for the release with this version and SHA-256. */
KORVEX_APP_API int korvex_get_release_failures(const char* job_folder, const char* version,
                                               const char* sha256,
                                               korvex_release_failures* failures, char** error);
KORVEX_APP_API void korvex_release_failures_free(korvex_release_failures* failures);

typedef struct korvex_key {
  size_t size;             /* sizeof(korvex_key), set by the caller */
  int present;             /* 0: the updater carries no key resource, and the rest is empty */
  char* fingerprint;       /* the key's JWK thumbprint (RFC 7638, SHA-256), 64 hex digits */
  char* short_fingerprint; /* its first 16 digits, for people */
  int development_key;     /* 1: the development key, whose private half is published */
} korvex_key;

/* The publisher key built into the kit: an updater built with another key refuses the
 * releases that this kit accepts. */
KORVEX_APP_API int korvex_kit_key(korvex_key* key, char** error);
/* The publisher key that the updater at `updater_exe` carries in its resources, read
 * without running it. korvex_hand_over and korvex_check_release refuse, naming both, when
 * it is not the kit's. */
KORVEX_APP_API int korvex_updater_key(const char* updater_exe, korvex_key* key, char** error);
KORVEX_APP_API void korvex_key_free(korvex_key* key);

/* The network half: checking the feed, downloading the release, and update_now. */

#define KORVEX_PROXY_AUTOMATIC 0 /* the user's configuration: WPAD, PAC, the user's proxy */
#define KORVEX_PROXY_NONE 1      /* straight to the server */
#define KORVEX_PROXY_GIVEN 2     /* the proxy at proxy_url */

typedef struct korvex_network {
  size_t size;                 /* sizeof(korvex_network) */
  int proxy;                   /* KORVEX_PROXY_AUTOMATIC, _NONE or _GIVEN */
  const char* proxy_url;       /* with KORVEX_PROXY_GIVEN: "http://host:port" or "host:port" */
  const char* proxy_user;      /* NULL: only Negotiate and NTLM are answered, with the
                                  user's own logon; Basic only with credentials given here */
  const char* proxy_password;  /* NULL means empty */
  uint32_t connect_timeout_ms; /* 0: the default, 30000 */
  uint32_t send_timeout_ms;    /* 0: the default, 30000 */
  uint32_t receive_timeout_ms; /* for the headers and each read of the body; 0: 60000 */
  /* Members added later: a caller whose size ends before them gets their defaults. */
  uint32_t feed_deadline_ms;   /* the whole fetch of a feed; 0: 120000 */
  uint32_t min_download_rate;  /* bytes per second over min_rate_window_ms, below which a
                                  download stops, resumably; 0: 4096; UINT32_MAX: none */
  uint32_t min_rate_window_ms; /* 0: 60000 */
} korvex_network;

typedef struct korvex_update_check {
  size_t size;                     /* sizeof(korvex_update_check) */
  const char* feed_url;            /* https, the envelope of the channel's latest release */
  const char* channel;             /* NULL means "stable" */
  const char* application_version; /* the running version */
  const char* job_folder;          /* absolute: its record of failed releases is consulted */
  const korvex_network* network;   /* NULL: the defaults (the user's proxy configuration) */
  int retry_failed;                /* non-zero: offer a release that failed here before */
  /* Added later; absent in a smaller struct, which counts as 0. */
  int accept_plain_envelope; /* non-zero: take a plain envelope (as korvex-release sign
                                writes it) as the feed; it carries no statement, so nothing
                                shows that it is current (fresh_statement is 0) */
} korvex_update_check;

#define KORVEX_FEED_UPDATE_AVAILABLE 1 /* a verified release newer than the running version */
#define KORVEX_FEED_NO_RELEASE 2       /* the signed statement withdraws the release */
#define KORVEX_FEED_NOT_NEWER 3        /* the release is not newer than the running version */
#define KORVEX_FEED_FAILED_BEFORE 4    /* the release failed here in a way that will recur */
#define KORVEX_FEED_NOT_OFFERED 5      /* a staged rollout does not offer it here yet */

typedef struct korvex_feed_answer {
  size_t size;           /* sizeof(korvex_feed_answer), set by the caller */
  int answer;            /* KORVEX_FEED_... */
  char* version;         /* of the verified release; NULL with KORVEX_FEED_NO_RELEASE */
  uint64_t release_size; /* its signed size in bytes */
  char* sha256;          /* its SHA-256, lower-case hex */
  char* url;             /* where it was published */
  char* envelope_text;   /* the envelope (a plain feed as received, or the envelope of a
                            signed feed): what korvex_download_release and
                            korvex_hand_over take */
  /* Added later: a smaller struct is filled up to envelope_text. */
  uint32_t rollout_percent;    /* the share of installations offered the release (the signed
                                  statement's; 100 for a plain envelope) */
  int fresh_statement;         /* 1: the publisher's signed statement was verified and is
                                  current; 0: a plain envelope, which carries no freshness */
  uint64_t statement_accepted; /* with fresh_statement: now, in nanoseconds since
                                  1970-01-01 UTC; else 0 (korvex_last_fresh_feed says when
                                  one was last accepted) */
  uint64_t statement_expires;  /* with fresh_statement: when it expires, in seconds since
                                  1970-01-01 UTC; else 0 */
} korvex_feed_answer;

/* Fetches the feed (an https URL; at most 64 KiB) and verifies it with the updater's own
 * checks before anything else is fetched: the publisher's signed statement beside the
 * envelope (its channel, the envelope's SHA-256, its expiry, and a sequence not below the
 * newest accepted from this job folder for the channel), then the release. A stale, older
 * or altered feed is KORVEX_FAILED with a line that says so, and so is a plain envelope
 * unless accept_plain_envelope. "No update" (KORVEX_FEED_NO_RELEASE, _NOT_NEWER,
 * _FAILED_BEFORE, _NOT_OFFERED) is KORVEX_OK. `answer` may be NULL. */
KORVEX_APP_API int korvex_check_for_update(const korvex_update_check* check,
                                           korvex_feed_answer* answer, char** error);
KORVEX_APP_API void korvex_feed_answer_free(korvex_feed_answer* answer);

/* When a fresh signed statement of `channel` (NULL means "stable") was last accepted from
 * the job folder (absolute): *accepted_at receives nanoseconds since 1970-01-01 UTC, 0 when
 * never. Asked after a refused check, it lets an application say "updates could not be
 * checked for 30 days". */
KORVEX_APP_API int korvex_last_fresh_feed(const char* job_folder, const char* channel,
                                          uint64_t* accepted_at, char** error);

/* Called on the downloading thread at least every 256 KiB or 250 ms, and at the end. */
typedef void (*korvex_progress_callback)(void* context, uint64_t bytes_done, uint64_t bytes_total,
                                         double bytes_per_second);

typedef struct korvex_download {
  size_t size;                       /* sizeof(korvex_download) */
  const char* envelope_text;         /* korvex_feed_answer's envelope_text */
  const char* channel;               /* NULL means "stable" */
  const char* job_folder;            /* absolute: the download goes there */
  const korvex_network* network;     /* NULL: the defaults */
  korvex_progress_callback progress; /* NULL: none */
  void* context;                     /* passed to `progress` */
  volatile long* cancel;             /* NULL, or set to non-zero (InterlockedExchange) by
                                        another thread to end the download; it can be
                                        resumed by the next call */
} korvex_download;

/* Downloads the release into "Korvex-{version}.exe" in the job folder: through a partial
 * file hashed as it is written, never more than the signed size, renamed only after its
 * size, "MZ" and SHA-256 match; an interrupted download is resumed by the next call. On
 * success *downloaded_exe (when not NULL) receives the path that korvex_hand_over takes. */
KORVEX_APP_API int korvex_download_release(const korvex_download* download, char** downloaded_exe,
                                           char** error);

typedef struct korvex_update_now_request {
  size_t size;                       /* sizeof(korvex_update_now_request) */
  const char* feed_url;              /* https */
  const char* channel;               /* NULL means "stable" */
  const char* application_version;   /* the running version */
  const char* job_folder;            /* absolute, outside the installation folder */
  const korvex_network* network;     /* NULL: the defaults */
  korvex_progress_callback progress; /* NULL: none */
  void* context;                     /* passed to `progress` */
  volatile long* cancel;             /* as in korvex_download; it ends the feed's check too */
  int retry_failed;                  /* non-zero: a release that failed here before too */
  /* Added later; absent in a smaller struct, which counts as 0. */
  int accept_plain_envelope; /* as in korvex_update_check */
} korvex_update_now_request;

/* Checks the feed, downloads the release with progress, and hands it over with relaunch.
 * On KORVEX_OK *handed_over (when not NULL) is 1 when the updater was started, and the
 * application exits now; 0 when there is no update, and `answer` (when not NULL) says
 * why. */
KORVEX_APP_API int korvex_update_now(const korvex_update_now_request* request,
                                     korvex_feed_answer* answer, int* handed_over, char** error);

/* Puts in place the Korvex-Updater.exe and korvex-app.dll that the running program carries
 * (korvex_embed_updater): each only when it is newer than the one beside the program, an
 * equal version with other bytes refused; a new updater that does not start is replaced
 * by the previous one again. Call it once at start, after the self-test has been answered
 * and when no update is in progress; `job_folder` is the absolute folder of the jobs,
 * which holds the refresh's lock. */
#define KORVEX_REFRESH_NOTHING_EMBEDDED 0 /* "nothing embedded" */
#define KORVEX_REFRESH_UP_TO_DATE 1       /* "up to date" */
#define KORVEX_REFRESH_REFRESHED 2        /* "refreshed from 1.0.0 to 1.1.0" */
#define KORVEX_REFRESH_REFUSED 3          /* "refused: ..."; nothing was changed */
#define KORVEX_REFRESH_RESTORED 4         /* "restored 1.0.0: the new updater did not start: ..." */

typedef struct korvex_updater_refresh {
  size_t size;         /* sizeof(korvex_updater_refresh), set by the caller */
  int updater_outcome; /* KORVEX_REFRESH_... for Korvex-Updater.exe */
  char* updater_text;  /* what happened, as above */
  int dll_outcome;     /* the same for korvex-app.dll */
  char* dll_text;
  char* updater_version;         /* of the updater that stands now; NULL when unknown */
  char* updater_key_fingerprint; /* the first 16 hex digits of the SHA-256 thumbprint of its
                                    publisher key; NULL when unknown */
} korvex_updater_refresh;

/* KORVEX_FAILED only for NULL arguments or a struct that is too small: what the refresh
 * met is in the outcomes. */
KORVEX_APP_API int korvex_refresh_updater(const char* job_folder, korvex_updater_refresh* refresh,
                                          char** error);
KORVEX_APP_API void korvex_updater_refresh_free(korvex_updater_refresh* refresh);

/* The update dialog (korvex-app.dll only; a C++ application links the korvex_dialog
 * library for it): the offer of a release with its notes, the download's progress with
 * Cancel, an error in one sentence with the kit's line under "Details", and the restart.
 * comctl32 is loaded only when a dialog is first shown. It checks, downloads and hands
 * over as the functions above do. Call it on the thread that owns `owner`. */

#define KORVEX_DIALOG_NO_UPDATE 0       /* nothing newer: nothing was shown */
#define KORVEX_DIALOG_HELD_BACK 1       /* skipped before, or a reminder waits: nothing shown */
#define KORVEX_DIALOG_NO_DESKTOP 2      /* no one to show it to (a service, a self-test) */
#define KORVEX_DIALOG_SKIPPED 3         /* "Skip this version", recorded in the job folder */
#define KORVEX_DIALOG_REMIND_LATER 4    /* "Remind me later" or Escape, recorded there */
#define KORVEX_DIALOG_CANCELLED 5       /* the download was cancelled; it resumes next time */
#define KORVEX_DIALOG_FAILED 6          /* shown as an error; error_line says the kit's line */
#define KORVEX_DIALOG_RESTART_NOW 7     /* handed over: exit now */
#define KORVEX_DIALOG_RESTART_AT_EXIT 8 /* korvex_hand_over_at_exit as the application closes */
#define KORVEX_DIALOG_METERED_WAIT 9    /* on a metered connection the user chose to wait */

typedef struct korvex_update_dialog {
  size_t size;                      /* sizeof(korvex_update_dialog) */
  const korvex_update_check* check; /* the feed, channel, version, job folder and network */
  const char* application_name;     /* NULL means "Korvex" */
  const char* release_notes;        /* plain text or the small Markdown subset; NULL: none */
  const char* language;             /* NULL: the user's; "en" or "de" */
  uint64_t remind_seconds;          /* how long "Remind me later" waits; 0: a day */
  void* owner;                      /* the HWND that owns the dialog, or NULL */
  int quiet_check_errors;           /* non-zero: a failed check is not shown */
} korvex_update_dialog;

typedef struct korvex_update_dialog_result {
  size_t size;                 /* sizeof(korvex_update_dialog_result), set by the caller */
  int outcome;                 /* KORVEX_DIALOG_... */
  char* version;               /* the release offered, or NULL */
  char* error_line;            /* with KORVEX_DIALOG_FAILED: the kit's line */
  char* job_file;              /* with KORVEX_DIALOG_RESTART_NOW: the job handed over */
  uint32_t updater_process_id; /* with KORVEX_DIALOG_RESTART_NOW */
} korvex_update_dialog_result;

/* Checks the feed and, when a release is offered and not held back, shows the dialog.
 * KORVEX_FAILED only for a request that cannot be read; what the dialog showed is the
 * outcome. */
KORVEX_APP_API int korvex_run_update_dialog(const korvex_update_dialog* dialog,
                                            korvex_update_dialog_result* result, char** error);
KORVEX_APP_API void korvex_update_dialog_result_free(korvex_update_dialog_result* result);
/* Hands over the release that "When I close" put off; KORVEX_OK with nothing to do when
 * none waits. `updater_process_id` may be NULL. */
KORVEX_APP_API int korvex_hand_over_at_exit(uint32_t* updater_process_id, char** error);

#ifdef __cplusplus
}
#endif

#endif /* KORVEX_APP_H */
