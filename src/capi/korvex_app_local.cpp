// korvex-app.dll: the kit behind the C interface of korvex_app.h, up to its network half
// (korvex_app_network.cpp). No exception and no C++ type crosses it: every entry point
// catches what the kit might throw (only a failed allocation) and turns it into KORVEX_FAILED.
#include <cstdlib>
#include <optional>
#include <string>

#include "app/kit.hpp"
#include "capi/internal/c_boundary.hpp"
#include "capi/korvex_app.h"
#include "contract/contract_names.hpp"

namespace korvex::app {
namespace {

int job_object_code(JobObjectPlacement placement) {
  switch (placement) {
    case JobObjectPlacement::none: return KORVEX_UPDATER_NO_JOB;
    case JobObjectPlacement::broke_away: return KORVEX_UPDATER_BROKE_AWAY;
    case JobObjectPlacement::in_application_job: return KORVEX_UPDATER_IN_APPLICATION_JOB;
  }
  return KORVEX_UPDATER_NO_JOB;
}

// An empty answer, before anything can fail.
void clear_key(korvex_key* key) {
  if (key == nullptr || too_small(key)) return;
  key->present = key->development_key = 0;
  key->fingerprint = key->short_fingerprint = nullptr;
}

// A key's fingerprint into the caller's struct.
int hand_out_key(const korvex::KeyFingerprint& found, korvex_key* key) {
  key->present = 1;
  key->fingerprint = handed_out(found.sha256);
  key->short_fingerprint = handed_out(found.short_text());
  key->development_key = found.development_key ? 1 : 0;
  return KORVEX_OK;
}

}  // namespace
}  // namespace korvex::app

using namespace korvex::app;

extern "C" {

void korvex_free(char* text) { std::free(text); }

int korvex_check_release(const char* envelope_text, const char* downloaded_exe, const char* channel,
                         char** version, char** error) {
  if (version != nullptr) *version = nullptr;
  return guarded(error, [&] {
    if (envelope_text == nullptr || downloaded_exe == nullptr) {
      return failed(error,
                    "korvex_check_release: the envelope text and the download's path "
                    "must not be NULL.");
    }
    const auto release = check_release({.envelope_text = envelope_text,
                                        .downloaded_exe = downloaded_exe,
                                        .channel = channel_or_stable(channel)});
    if (!release) return failed(error, release.error());
    if (version != nullptr) *version = handed_out(release->version);
    return KORVEX_OK;
  });
}

int korvex_check_release_with(const korvex_release_check* check, korvex_checked_release* checked,
                              char** error) {
  if (checked != nullptr && !too_small(checked)) checked->version = checked->sha256 = nullptr;
  return guarded(error, [&] {
    if (check == nullptr || too_small(check)) {
      return failed(error,
                    "korvex_check_release_with: the check is NULL or its size is too small.");
    }
    if (checked != nullptr && too_small(checked)) {
      return failed(error,
                    "korvex_check_release_with: the size of korvex_checked_release is too "
                    "small.");
    }
    if (check->envelope_text == nullptr || check->downloaded_exe == nullptr) {
      return failed(error,
                    "korvex_check_release_with: the envelope text and the download's path "
                    "must not be NULL.");
    }
    const auto release =
        check_release({.envelope_text = check->envelope_text,
                       .downloaded_exe = check->downloaded_exe,
                       .channel = channel_or_stable(check->channel),
                       .application_version = optional_text(check->application_version),
                       .job_folder = optional_text(check->job_folder),
                       .retry_failed = check->retry_failed != 0});
    if (!release) return failed(error, release.error());
    if (checked != nullptr) {
      checked->version = handed_out(release->version);
      checked->sha256 = handed_out(release->sha256);
    }
    return KORVEX_OK;
  });
}

void korvex_checked_release_free(korvex_checked_release* checked) {
  if (checked == nullptr) return;
  korvex_free(checked->version);
  korvex_free(checked->sha256);
  checked->version = checked->sha256 = nullptr;
}

int korvex_hand_over(const korvex_handover* request, korvex_handed_over* handed_over,
                     char** error) {
  if (handed_over != nullptr && !too_small(handed_over, kFirstHandedOverSize)) {
    handed_over->job_file = handed_over->version = nullptr;
    handed_over->updater_process_id = 0;
    if (has_added_members(handed_over)) handed_over->updater_job = KORVEX_UPDATER_NO_JOB;
  }
  return guarded(error, [&] {
    if (request == nullptr || too_small(request, kFirstHandoverSize)) {
      return failed(error, "korvex_hand_over: the request is NULL or its size is too small.");
    }
    if (handed_over != nullptr && too_small(handed_over, kFirstHandedOverSize)) {
      return failed(error, "korvex_hand_over: the size of korvex_handed_over is too small.");
    }
    if (request->job_folder == nullptr || request->downloaded_exe == nullptr ||
        request->envelope_text == nullptr) {
      return failed(error,
                    "korvex_hand_over: the job folder, the download's path and the "
                    "envelope text must not be NULL.");
    }
    const bool added = has_added_members(request);
    const auto done = hand_over(
        {.job_folder = request->job_folder,
         .downloaded_exe = request->downloaded_exe,
         .envelope_text = request->envelope_text,
         .channel = channel_or_stable(request->channel),
         .relaunch = request->relaunch != 0,
         .application_version = added ? optional_text(request->application_version) : std::nullopt,
         .retry_failed = added && request->retry_failed != 0});
    if (!done) return failed(error, done.error());
    if (handed_over != nullptr) {
      handed_over->job_file = handed_out(done->job_file);
      handed_over->updater_process_id = done->updater_process_id;
      handed_over->version = handed_out(done->release.version);
      if (has_added_members(handed_over)) {
        handed_over->updater_job = job_object_code(done->job_object_placement);
      }
    }
    return KORVEX_OK;
  });
}

void korvex_handed_over_free(korvex_handed_over* handed_over) {
  if (handed_over == nullptr) return;
  korvex_free(handed_over->job_file);
  korvex_free(handed_over->version);
  handed_over->job_file = nullptr;
  handed_over->version = nullptr;
}

int korvex_self_test_report_path(char** report_path) {
  if (report_path != nullptr) *report_path = nullptr;
  try {
    const auto path = self_test_report_path();
    if (!path) return 0;
    if (report_path != nullptr) *report_path = handed_out(*path);
    return 1;
  } catch (...) {
    return 0;
  }
}

int korvex_write_health_report(const char* report_path, int ok, const korvex_report_member* members,
                               size_t member_count, char** error) {
  return guarded(error, [&] {
    if (report_path == nullptr || (members == nullptr && member_count != 0)) {
      return failed(error, "korvex_write_health_report: the report path or the members are NULL.");
    }
    HealthReport report{.ok = ok != 0, .members = {}};
    for (size_t i = 0; i < member_count; ++i) {
      if (members[i].name == nullptr || members[i].value == nullptr) {
        return failed(error, "korvex_write_health_report: a member's name or value is NULL.");
      }
      report.members.push_back({members[i].name, std::string(members[i].value)});
    }
    if (auto written = write_health_report(report_path, report); !written) {
      return failed(error, written.error());
    }
    return KORVEX_OK;
  });
}

int korvex_run_self_test(const char* report_path, korvex_self_test_check check, void* context) {
  constexpr int kFailed = 1;
  if (report_path == nullptr) return kFailed;
  try {
    return run_self_test(report_path, [&](std::vector<ReportMember>&) {
      return check != nullptr && check(context) != 0;
    });
  } catch (...) {
    return kFailed;
  }
}

int korvex_started_after_update(void) { return started_after_update() ? 1 : 0; }

int korvex_read_last_update_running(const char* job_folder, const char* running_version,
                                    korvex_last_update* last_update, char** error) {
  return guarded(error, [&] {
    if (job_folder == nullptr || last_update == nullptr ||
        too_small(last_update, kFirstLastUpdateSize)) {
      return failed(error,
                    "korvex_read_last_update: the job folder or the result is NULL, or "
                    "the result's size is too small.");
    }
    const bool added = last_update->size >= kSecondLastUpdateSize;
    const bool added_later = has_added_members(last_update);
    last_update->outcome = KORVEX_NO_RESULT;
    last_update->code = last_update->message = last_update->version = nullptr;
    if (added) {
      last_update->updater_output = nullptr;
      last_update->runs_installed_version = -1;
    }
    if (added_later) {
      last_update->installed_without_result = -1;
      last_update->handed_over_version = nullptr;
    }
    const auto read = read_last_update(
        job_folder, running_version != nullptr ? std::optional<std::string_view>(running_version)
                                               : std::nullopt);
    if (!read) return failed(error, read.error());
    if (added && read->runs_installed_version) {
      last_update->runs_installed_version = *read->runs_installed_version ? 1 : 0;
    }
    if (!read->outcome) {
      if (added && read->updater_output) {
        last_update->updater_output = handed_out(*read->updater_output);
      }
      if (added_later && read->installed_without_result) {
        last_update->installed_without_result = *read->installed_without_result ? 1 : 0;
        if (read->handed_over_version) {
          last_update->handed_over_version = handed_out(*read->handed_over_version);
        }
      }
      return KORVEX_OK;
    }
    if (const auto* installed = std::get_if<korvex::Installed>(&*read->outcome)) {
      last_update->outcome = KORVEX_INSTALLED;
      last_update->code = handed_out(korvex::status_code_text(korvex::StatusCode::installed));
      last_update->message = handed_out(korvex::kInstalledMessage);
      last_update->version = handed_out(installed->version);
    } else {
      const auto& failure = std::get<korvex::UpdateError>(*read->outcome);
      last_update->outcome = KORVEX_UPDATE_FAILED;
      last_update->code = handed_out(korvex::status_code_text(failure.code));
      last_update->message = handed_out(failure.message);
    }
    return KORVEX_OK;
  });
}

int korvex_read_last_update(const char* job_folder, korvex_last_update* last_update, char** error) {
  return korvex_read_last_update_running(job_folder, nullptr, last_update, error);
}

void korvex_last_update_free(korvex_last_update* last_update) {
  if (last_update == nullptr) return;
  korvex_free(last_update->code);
  korvex_free(last_update->message);
  korvex_free(last_update->version);
  last_update->code = last_update->message = last_update->version = nullptr;
  if (last_update->size >= kSecondLastUpdateSize) {
    korvex_free(last_update->updater_output);
    last_update->updater_output = nullptr;
  }
  if (has_added_members(last_update)) {
    korvex_free(last_update->handed_over_version);
    last_update->handed_over_version = nullptr;
  }
}

int korvex_update_in_progress(const char* job_folder, int* in_progress, char** error) {
  if (in_progress != nullptr) *in_progress = 0;
  return guarded(error, [&] {
    if (job_folder == nullptr || in_progress == nullptr) {
      return failed(error, "korvex_update_in_progress: the job folder or the answer is NULL.");
    }
    const auto running = update_in_progress(job_folder);
    if (!running) return failed(error, running.error());
    *in_progress = *running ? 1 : 0;
    return KORVEX_OK;
  });
}

int korvex_get_release_failures(const char* job_folder, const char* version, const char* sha256,
                                korvex_release_failures* failures, char** error) {
  if (failures != nullptr && !too_small(failures)) {
    failures->failed = failures->refused = 0;
    failures->code = failures->message = nullptr;
    failures->failures = 0;
    failures->last_failure = 0;
  }
  return guarded(error, [&] {
    if (job_folder == nullptr || version == nullptr || sha256 == nullptr || failures == nullptr ||
        too_small(failures)) {
      return failed(error,
                    "korvex_get_release_failures: the job folder, the version, the SHA-256 or "
                    "the result is NULL, or the result's size is too small.");
    }
    const auto found = release_failures(job_folder, version, sha256);
    if (!found) return failed(error, found.error());
    if (!*found) return KORVEX_OK;
    const ReleaseFailures& recorded = **found;
    failures->failed = 1;
    failures->code = recorded.code ? handed_out(korvex::status_code_text(*recorded.code)) : nullptr;
    failures->message = handed_out(recorded.message);
    failures->refused = recorded.refused ? 1 : 0;
    failures->failures = recorded.failure_count;
    failures->last_failure = recorded.last_failure;
    return KORVEX_OK;
  });
}

void korvex_release_failures_free(korvex_release_failures* failures) {
  if (failures == nullptr) return;
  korvex_free(failures->code);
  korvex_free(failures->message);
  failures->code = failures->message = nullptr;
}

int korvex_kit_key(korvex_key* key, char** error) {
  clear_key(key);
  return guarded(error, [&] {
    if (key == nullptr || too_small(key)) {
      return failed(error, "korvex_kit_key: the result is NULL or its size is too small.");
    }
    const auto found = kit_key();
    if (!found) return failed(error, found.error());
    return hand_out_key(*found, key);
  });
}

int korvex_updater_key(const char* updater_exe, korvex_key* key, char** error) {
  clear_key(key);
  return guarded(error, [&] {
    if (updater_exe == nullptr || key == nullptr || too_small(key)) {
      return failed(error,
                    "korvex_updater_key: the updater's path or the result is NULL, or the "
                    "result's size is too small.");
    }
    const auto found = updater_key(updater_exe);
    if (!found) return failed(error, found.error());
    if (!*found) return KORVEX_OK;
    return hand_out_key(**found, key);
  });
}

void korvex_key_free(korvex_key* key) {
  if (key == nullptr) return;
  korvex_free(key->fingerprint);
  korvex_free(key->short_fingerprint);
  key->fingerprint = key->short_fingerprint = nullptr;
}

int korvex_refresh_updater(const char* job_folder, korvex_updater_refresh* refresh, char** error) {
  if (refresh != nullptr && !too_small(refresh)) {
    refresh->updater_outcome = refresh->dll_outcome = KORVEX_REFRESH_NOTHING_EMBEDDED;
    refresh->updater_text = refresh->dll_text = nullptr;
    refresh->updater_version = refresh->updater_key_fingerprint = nullptr;
  }
  return guarded(error, [&] {
    if (job_folder == nullptr || refresh == nullptr || too_small(refresh)) {
      return failed(error,
                    "korvex_refresh_updater: the job folder or the result is NULL, or the "
                    "result's size is too small.");
    }
    const auto outcome = [](korvex::app::Refresh refreshed) {
      switch (refreshed) {
        case korvex::app::Refresh::nothing_embedded: return KORVEX_REFRESH_NOTHING_EMBEDDED;
        case korvex::app::Refresh::up_to_date: return KORVEX_REFRESH_UP_TO_DATE;
        case korvex::app::Refresh::refreshed: return KORVEX_REFRESH_REFRESHED;
        case korvex::app::Refresh::refused: return KORVEX_REFRESH_REFUSED;
        case korvex::app::Refresh::restored: return KORVEX_REFRESH_RESTORED;
      }
      return KORVEX_REFRESH_REFUSED;
    };
    const auto optional_out = [](const std::optional<std::string>& text) {
      return text ? handed_out(*text) : nullptr;
    };
    const korvex::app::RefreshResult result = korvex::app::refresh_updater(job_folder);
    refresh->updater_outcome = outcome(result.updater.outcome);
    refresh->updater_text = handed_out(result.updater.text);
    refresh->dll_outcome = outcome(result.dll.outcome);
    refresh->dll_text = handed_out(result.dll.text);
    refresh->updater_version = optional_out(result.updater_version);
    refresh->updater_key_fingerprint = optional_out(result.updater_key_fingerprint);
    return KORVEX_OK;
  });
}

void korvex_updater_refresh_free(korvex_updater_refresh* refresh) {
  if (refresh == nullptr) return;
  korvex_free(refresh->updater_text);
  korvex_free(refresh->dll_text);
  korvex_free(refresh->updater_version);
  korvex_free(refresh->updater_key_fingerprint);
  refresh->updater_text = refresh->dll_text = nullptr;
  refresh->updater_version = refresh->updater_key_fingerprint = nullptr;
}

}  // extern "C"