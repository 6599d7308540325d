#include "app/refresh_updater.hpp"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <span>
#include <utility>

#include "app/internal/carried_keys.hpp"
#include "app/internal/dll_load_check.hpp"
#include "app/internal/dll_replacement.hpp"
#include "app/internal/refresh_leftovers.hpp"
#include "app/internal/refresh_lock.hpp"
#include "app/internal/refresh_names.hpp"
#include "app/internal/updater_start_check.hpp"
#include "contract/contract_names.hpp"
#include "contract/job_folder.hpp"
#include "errors/refusal.hpp"
#include "install/rename_with_retries.hpp"
#include "jobstate/inputs.hpp"
#include "jobstate/marked_update.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/module_resource.hpp"
#include "platform/path_rules.hpp"
#include "platform/text.hpp"
#include "platform/unique_handle.hpp"
#include "platform/version_resource.hpp"
#include "verify/check_staged_executable.hpp"
#include "verify/executable_key.hpp"
#include "verify/key_fingerprint.hpp"
#include "verify/sha256.hpp"

namespace korvex::app {
namespace {

using platform::FileVersion;
using platform::narrow_lossy;

std::string sha256_of(std::string_view bytes) {
  return sha256_hex(sha256(platform::bytes_of(bytes)));
}

platform::IoResult<std::string> sha256_of_file(const std::wstring& path) {
  KORVEX_TRY_ASSIGN(const auto file,
                    platform::open_file(path, GENERIC_READ, platform::kShareAll, OPEN_EXISTING));
  return read_sha256_hex(file.get());
}

// "1.1.0", and the fourth number only when it is not 0.
std::string shown_version(const FileVersion& version) {
  std::string text = std::to_string(version[0]) + "." + std::to_string(version[1]) + "." +
                     std::to_string(version[2]);
  // Appended in two steps: "." + std::to_string(...) makes GCC 12 at -O3 warn of an overlap
  // in the insert that it inlines (-Wrestrict), where there is none.
  if (version[3] != 0) {
    text += '.';
    text += std::to_string(version[3]);
  }
  return text;
}

FileRefresh refused(const std::string& why) { return {Refresh::refused, "refused: " + why}; }
FileRefresh refused(const Refusal& why) { return refused(why.message); }

RefusalOr<FileVersion> file_version(const std::wstring& path, const std::string& what) {
  const auto resource = platform::read_version_resource(path);
  if (!resource)
    return refuse("cannot read the version of " + what + ": " + resource.error().text());
  if (!*resource) return refuse(what + " has no version resource");
  return (*resource)->file;
}

// The embedded file written beside the installed one under a name of its own, flushed, and
// read back: what the disk holds must be the embedded bytes, whose SHA-256 is `digest`.
// `half_written` runs when half of it is written, for tests of a kill meanwhile.
RefusalOr<std::wstring> stage_beside(const std::wstring& installed, std::string_view bytes,
                                     const std::string& digest, const std::string& what,
                                     const std::function<void()>& half_written) {
  const std::wstring staged =
      installed + std::wstring(kStagingInfix) + platform::unique_name_stamp();
  {
    auto file = platform::open_file(staged, GENERIC_WRITE, platform::kShareAll, CREATE_NEW);
    if (!file) return refuse("cannot write " + what + ": " + file.error().text());
    const std::size_t half = bytes.size() / 2;
    auto written = platform::write_all(file->get(), platform::bytes_of(bytes.substr(0, half)));
    if (written && half_written) half_written();
    if (written) written = platform::write_all(file->get(), platform::bytes_of(bytes.substr(half)));
    if (written) written = platform::flush(file->get());
    if (!written) {
      file->reset();
      (void)platform::delete_file(staged);
      return refuse("cannot write " + what + ": " + written.error().text());
    }
  }
  const auto read_back = sha256_of_file(staged);
  if (!read_back || *read_back != digest) {
    (void)platform::delete_file(staged);
    return refuse(what + " does not read back as the embedded bytes" +
                  (read_back ? std::string() : ": " + read_back.error().text()));
  }
  return staged;
}

// A newer embedded file, written beside the installed one.
struct Staged {
  std::wstring path;
  FileVersion installed;
  FileVersion embedded;
};

// None when the installed file is the embedded one. A refusal leaves nothing behind.
RefusalOr<std::optional<Staged>> stage_if_newer(const std::wstring& installed,
                                                std::string_view embedded, const std::string& name,
                                                const std::function<void()>& half_written) {
  const auto installed_digest = sha256_of_file(installed);
  if (!installed_digest) {
    return refuse("cannot read the installed " + name + ": " + installed_digest.error().text());
  }
  const std::string embedded_digest = sha256_of(embedded);
  if (*installed_digest == embedded_digest) return std::optional<Staged>();
  KORVEX_TRY_ASSIGN(const FileVersion old_version,
                    file_version(installed, "the installed " + name));
  KORVEX_TRY_ASSIGN(std::wstring staged,
                    stage_beside(installed, embedded, embedded_digest,
                                 "the embedded " + name + " beside it", half_written));
  const auto new_version = file_version(staged, "the embedded " + name);
  std::optional<std::string> why;
  if (!new_version) {
    why = new_version.error().message;
  } else if (*new_version < old_version) {
    why = "the embedded " + name + " " + shown_version(*new_version) +
          " is older than the installed " + shown_version(old_version);
  } else if (*new_version == old_version) {
    why = "the embedded " + name + " has the installed one's version " +
          shown_version(old_version) + " but other bytes";
  }
  if (why) {
    (void)platform::delete_file(staged);
    return refuse(std::move(*why));
  }
  return Staged{std::move(staged), old_version, *new_version};
}

// Korvex-Updater.exe.previous: a second name of the installed updater, or a checked and
// flushed copy of it, so that Korvex-Updater.exe itself is never without an updater.
RefusalOr<void> keep_previous(const std::wstring& installed, const std::wstring& previous) {
  if (platform::exists(previous)) {
    if (auto deleted = platform::delete_file(previous); !deleted) {
      return refuse("cannot remove an earlier Korvex-Updater.exe.previous: " +
                    deleted.error().text());
    }
  }
  if (CreateHardLinkW(previous.c_str(), installed.c_str(), nullptr)) return {};
  const std::string link_error = platform::IoError::last().text();
  if (!CopyFileW(installed.c_str(), previous.c_str(), TRUE)) {
    return refuse("cannot keep the installed updater as Korvex-Updater.exe.previous (" +
                  link_error + "; " + platform::IoError::last().text() + ")");
  }
  const auto kept = [&]() -> platform::IoResult<bool> {
    {
      KORVEX_TRY_ASSIGN(const auto file, platform::open_file(previous, GENERIC_WRITE,
                                                             platform::kShareAll, OPEN_EXISTING));
      KORVEX_TRY(platform::flush(file.get()));
    }
    KORVEX_TRY_ASSIGN(const std::string copy, sha256_of_file(previous));
    KORVEX_TRY_ASSIGN(const std::string original, sha256_of_file(installed));
    return copy == original;
  }();
  if (!kept || !*kept) {
    (void)platform::delete_file(previous);
    return refuse("cannot keep the installed updater as Korvex-Updater.exe.previous: " +
                  (kept ? std::string("the copy differs from it") : kept.error().text()));
  }
  return {};
}

// The test hook for a step, or none.
std::function<void()> hook(const RefreshLimits& limits, RefreshStep step) {
  if (!limits.after_step) return {};
  return [&limits, step] { limits.after_step(step); };
}

FileRefresh refresh_updater_file(const RefreshPlace& place, const RefreshLimits& limits) {
  const std::wstring installed = platform::join_path(place.install_folder, kUpdaterName);
  auto prepared = stage_if_newer(installed, *place.updater, "Korvex-Updater.exe",
                                 hook(limits, RefreshStep::half_written));
  if (!prepared) return refused(prepared.error());
  if (!*prepared) return {Refresh::up_to_date, "up to date"};
  const Staged& staged = **prepared;
  if (auto allowed = check_carried_updater_key(installed, staged.path, place.rotation); !allowed) {
    (void)platform::delete_file(staged.path);
    return refused(allowed.error());
  }
  const auto step = [&](RefreshStep done) {
    if (limits.after_step) limits.after_step(done);
  };
  step(RefreshStep::staged);
  const auto discard = [&](std::string why) {
    (void)platform::delete_file(staged.path);
    return refused(why);
  };
  const std::string from = shown_version(staged.installed);
  const std::string to = shown_version(staged.embedded);

  // A copy that does not start never takes the name, not even for a moment in which this
  // process could be killed.
  if (const auto why = why_updater_does_not_start(staged.path, limits.start_timeout)) {
    return discard("the new updater " + to + " did not start: " + *why);
  }
  const std::wstring previous = installed + std::wstring(kPreviousSuffix);
  if (auto kept = keep_previous(installed, previous); !kept) return discard(kept.error().message);
  step(RefreshStep::previous_kept);
  // One rename puts the new updater under the name: before it the old one stands there,
  // after it the new one. Retried like the replacement of Korvex.exe, since an updater
  // that is just ending holds its file for a moment.
  if (auto replaced = rename_with_retries(staged.path, installed, limits.rename); !replaced) {
    return discard("cannot put the new updater in place: " + replaced.error().text());
  }
  step(RefreshStep::replaced);

  if (const auto why = why_updater_does_not_start(installed, limits.start_timeout)) {
    if (auto restored = rename_with_retries(previous, installed, limits.rename); !restored) {
      return refused(
          "the new updater " + to + " did not start: " + *why +
          "; Korvex-Updater.exe.previous could not be put back: " + restored.error().text());
    }
    return {Refresh::restored, "restored " + from + ": the new updater did not start: " + *why};
  }
  step(RefreshStep::checked);
  return {Refresh::refreshed, "refreshed from " + from + " to " + to};
}

// The new DLL takes the name only once it is proven to map as a whole korvex-app.dll with
// its exports: one that does not load would keep an application that loads it from
// starting, and so from ever mending itself.
FileRefresh refresh_dll_file(const RefreshPlace& place, const RefreshLimits& limits) {
  const std::wstring installed = platform::join_path(place.install_folder, kDllName);
  auto prepared = stage_if_newer(installed, *place.dll, "korvex-app.dll", {});
  if (!prepared) return refused(prepared.error());
  if (!*prepared) return {Refresh::up_to_date, "up to date"};
  const Staged& staged = **prepared;
  const std::string to = shown_version(staged.embedded);
  if (const auto why = why_dll_does_not_load(staged.path)) {
    (void)platform::delete_file(staged.path);
    return refused("the new korvex-app.dll " + to + " does not load: " + *why);
  }
  if (auto allowed = check_carried_dll_key(staged.path); !allowed) {
    (void)platform::delete_file(staged.path);
    return refused(allowed.error());
  }
  if (limits.after_step) limits.after_step(RefreshStep::dll_checked);
  if (auto placed = put_dll_in_place(staged.path, installed, hook(limits, RefreshStep::dll_aside));
      !placed) {
    return refused(placed.error());
  }
  return {Refresh::refreshed, "refreshed from " + shown_version(staged.installed) + " to " + to};
}

// The version and key of the updater that stands now.
void describe_standing_updater(const std::wstring& install_folder, RefreshResult& result) {
  const std::wstring updater = platform::join_path(install_folder, kUpdaterName);
  if (const auto resource = platform::read_version_resource(updater); resource && *resource) {
    result.updater_version = shown_version((*resource)->file);
  }
  if (const auto key = executable_publisher_key(updater); key && *key) {
    result.updater_key_fingerprint = key_fingerprint(**key).short_text();
  }
}

constexpr std::string_view kNothingEmbedded = "nothing embedded";

RefreshResult nothing_refreshed() {
  return {{Refresh::nothing_embedded, std::string(kNothingEmbedded)},
          {Refresh::nothing_embedded, std::string(kNothingEmbedded)},
          std::nullopt,
          std::nullopt};
}

}  // namespace

RefreshResult refresh_updater_in(const RefreshPlace& place, const RefreshLimits& limits) {
  RefreshResult result = nothing_refreshed();
  const auto refuse_all = [&](const std::string& why) {
    if (place.updater) result.updater = refused(why);
    if (place.dll) result.dll = refused(why);
  };
  if (place.updater || place.dll) {
    const JobFolder job_folder(place.job_folder);
    auto lock = take_refresh_lock(job_folder, limits.lock_wait, limits.lock_poll);
    // An update that is under way runs the installed updater; it is left alone. One that
    // starts while the refresh runs finds Korvex-Updater.exe whole at every moment, and
    // an updater that runs keeps the rename over its file from succeeding.
    const std::optional<MarkedUpdate> running =
        lock ? running_marked_updater(job_folder) : std::nullopt;
    if (!lock) {
      refuse_all(lock.error().message);
    } else if (running) {
      refuse_all("an update is in progress: " + what_is_in_progress(*running));
    } else {
      take_up_refresh_leftovers(place.install_folder);
      if (place.updater) result.updater = refresh_updater_file(place, limits);
      if (place.dll) result.dll = refresh_dll_file(place, limits);
    }
  }
  describe_standing_updater(place.install_folder, result);
  return result;
}

RefreshResult refresh_updater(std::string_view job_folder) {
  RefreshResult result = nothing_refreshed();
  const auto refused_with = [&](const std::string& why) {
    result.updater = result.dll = refused(why);
    return result;
  };
  auto folder = absolute_job_folder(job_folder);
  if (!folder) return refused_with(folder.error().message);
  auto application = platform::own_module_path();
  if (!application) {
    return refused_with("cannot find the application's own path: " + application.error().text());
  }
  const auto install_folder = platform::parent_folder(*application);
  if (!install_folder) return refused_with("the application's path has no folder");
  auto updater = platform::own_data_resource(kEmbeddedUpdaterResource);
  auto dll = platform::own_data_resource(kEmbeddedDllResource);
  auto rotation = platform::own_data_resource(kEmbeddedRotationResource);
  if (!updater || !dll || !rotation) {
    return refused_with("cannot read the embedded files: " + (!updater ? updater.error()
                                                              : !dll   ? dll.error()
                                                                       : rotation.error())
                                                                 .text());
  }
  return refresh_updater_in({*install_folder, folder->path(), *updater, *dll, *rotation});
}

}  // namespace korvex::app
