#include "app/refresh_updater.hpp"

#include <windows.h>

#include <cstdint>
#include <span>
#include <utility>

#include "app/internal/carried_keys.hpp"
#include "app/internal/inputs.hpp"
#include "app/internal/progress_marker.hpp"
#include "contract/contract_names.hpp"
#include "contract/job_folder.hpp"
#include "errors/refusal.hpp"
#include "install/rename_with_retries.hpp"
#include "platform/clock.hpp"
#include "platform/command_line.hpp"
#include "platform/files.hpp"
#include "platform/module_resource.hpp"
#include "platform/path_rules.hpp"
#include "platform/process.hpp"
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

constexpr std::wstring_view kDllName = L"korvex-app.dll";
// Beside the installed file: the new one while it is written and checked, the loaded DLL
// once it has been moved aside, and the updater that a refresh replaced.
constexpr std::wstring_view kStagingInfix = L".new-";
constexpr std::wstring_view kAsideInfix = L".old-";
constexpr std::wstring_view kPreviousSuffix = L".previous";
// In the job folder while a refresh runs; named, like the kit's other files there, so that
// it is never taken for one of the updater's.
constexpr std::wstring_view kRefreshLockName = L"korvex-kit-refresh.lock";
// The usage line and its line feed fit many times over; more is not the usage line.
constexpr DWORD kMaxUsageOutput = 4096;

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
  if (version[3] != 0) text += "." + std::to_string(version[3]);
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

// Held while a refresh runs. The system deletes the file when its handle closes, also when
// the process is killed, so that no lock outlives its refresh. A second instance waits for
// the first one's refresh to end and then finds the files as it left them.
RefusalOr<platform::unique_file> take_refresh_lock(const JobFolder& job_folder,
                                                   const RefreshLimits& limits) {
  const std::wstring path = job_folder.file(kRefreshLockName);
  const auto start = platform::MonotonicClock::now();
  for (;;) {
    auto lock = platform::open_file(path, GENERIC_WRITE, 0, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    if (lock) return std::move(*lock);
    // Held by another instance, or just let go and still being deleted, which Windows
    // answers with access denied.
    const bool held = lock.error() == platform::IoError::os(ERROR_FILE_EXISTS) ||
                      lock.error() == platform::IoError::os(ERROR_ACCESS_DENIED);
    if (!held || platform::MonotonicClock::now() - start >= limits.lock_wait) {
      return refuse("cannot take the refresh lock " + narrow_lossy(path) + ": " +
                    lock.error().text());
    }
    platform::pause_for(limits.lock_poll);
  }
}

// What killed refreshes and earlier DLL refreshes left: copies being written, and loaded
// DLLs moved aside, which the next start can delete. Under the lock no other refresh is
// writing one. A file that cannot be deleted yet is tried again at the next start.
void remove_leftovers(const std::wstring& folder) {
  for (const std::wstring& pattern :
       {std::wstring(kUpdaterName) + std::wstring(kStagingInfix) + L"*",
        std::wstring(kDllName) + std::wstring(kStagingInfix) + L"*",
        std::wstring(kDllName) + std::wstring(kAsideInfix) + L"*"}) {
    WIN32_FIND_DATAW found{};
    const platform::unique_find find(
        FindFirstFileW(platform::join_path(folder, pattern).c_str(), &found));
    if (!find) continue;
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        (void)platform::delete_file(platform::join_path(folder, found.cFileName));
      }
    } while (FindNextFileW(find.get(), &found));
  }
}

// The embedded file written beside the installed one under a name of its own, flushed, and
// read back: what the disk holds must be the embedded bytes, whose SHA-256 is `digest`.
RefusalOr<std::wstring> stage_beside(const std::wstring& installed, std::string_view bytes,
                                     const std::string& digest, const std::string& what) {
  const std::wstring staged =
      installed + std::wstring(kStagingInfix) + platform::unique_name_stamp();
  {
    auto file = platform::open_file(staged, GENERIC_WRITE, platform::kShareAll, CREATE_NEW);
    if (!file) return refuse("cannot write " + what + ": " + file.error().text());
    auto written = platform::write_all(file->get(), platform::bytes_of(bytes));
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
                                                std::string_view embedded,
                                                const std::string& name) {
  const auto installed_digest = sha256_of_file(installed);
  if (!installed_digest) {
    return refuse("cannot read the installed " + name + ": " + installed_digest.error().text());
  }
  const std::string embedded_digest = sha256_of(embedded);
  if (*installed_digest == embedded_digest) return std::optional<Staged>();
  KORVEX_TRY_ASSIGN(const FileVersion old_version,
                    file_version(installed, "the installed " + name));
  KORVEX_TRY_ASSIGN(std::wstring staged, stage_beside(installed, embedded, embedded_digest,
                                                      "the embedded " + name + " beside it"));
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

// Whether an updater starts: run without arguments, it must print its usage line, and
// nothing else, on standard error and exit with code 2. None when it does, else why not.
std::optional<std::string> why_not_starting(const std::wstring& updater,
                                            const RefreshLimits& limits) {
  const auto temporary = platform::temporary_folder();
  if (!temporary) return "no temporary folder for its output: " + temporary.error().text();
  const std::wstring output_path =
      *temporary + L"korvex-kit-updater-check-" + platform::unique_name_stamp() + L".txt";
  const auto output = platform::open_file(
      output_path, GENERIC_READ | GENERIC_WRITE, platform::kShareAll, CREATE_NEW,
      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, platform::Inheritance::inheritable);
  if (!output) return "cannot create a file for its output: " + output.error().text();

  auto started = platform::start_process({.program = updater,
                                          .command_line = platform::build_command_line(updater, {}),
                                          .working_folder = std::nullopt,
                                          .environment = std::nullopt,
                                          .start_hidden = true,
                                          .standard_error = output->get()});
  if (!started) return "it cannot be started: " + started.error().text();
  const HANDLE process = started->process.get();
  const DWORD waited =
      WaitForSingleObject(process, static_cast<DWORD>(limits.start_timeout.count()));
  if (waited != WAIT_OBJECT_0) {
    // Read before the termination can overwrite it.
    const platform::IoError wait_error = platform::IoError::last();
    started->terminate(1);
    return waited == WAIT_TIMEOUT
               ? "it did not exit within " + std::to_string(limits.start_timeout.count()) + " ms"
               : "cannot wait for it: " + wait_error.text();
  }
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process, &exit_code)) {
    return "cannot read its exit code: " + platform::IoError::last().text();
  }
  std::string text(kMaxUsageOutput, '\0');
  DWORD read = 0;
  if (SetFilePointer(output->get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
      !ReadFile(output->get(), text.data(), kMaxUsageOutput, &read, nullptr)) {
    return "cannot read its output: " + platform::IoError::last().text();
  }
  text.resize(read);
  const std::string expected = std::string(kUsageLine) + "\n";
  if (exit_code == static_cast<DWORD>(kUsageExitCode) && text == expected) return std::nullopt;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // What a broken program writes need not be text: the kit's texts are UTF-8.
  for (char& byte : text) {
    if (static_cast<unsigned char>(byte) < 0x20 || static_cast<unsigned char>(byte) > 0x7E) {
      byte = '?';
    }
  }
  return "it exited with code " + std::to_string(exit_code) +
         (text.empty() ? std::string(" and wrote nothing") : " and wrote \"" + text + "\"") +
         " instead of code " + std::to_string(kUsageExitCode) + " and its usage line";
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

FileRefresh refresh_updater_file(const RefreshPlace& place, const RefreshLimits& limits) {
  const std::wstring installed = platform::join_path(place.install_folder, kUpdaterName);
  auto prepared = stage_if_newer(installed, *place.updater, "Korvex-Updater.exe");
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
  if (const auto why = why_not_starting(staged.path, limits)) {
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

  if (const auto why = why_not_starting(installed, limits)) {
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

// Windows lets a loaded DLL be renamed, not replaced: the loaded one goes aside and the
// new one takes its name for the next start. The name is empty only between the two
// renames, which follow each other at once.
FileRefresh refresh_dll_file(const RefreshPlace& place) {
  const std::wstring installed = platform::join_path(place.install_folder, kDllName);
  auto prepared = stage_if_newer(installed, *place.dll, "korvex-app.dll");
  if (!prepared) return refused(prepared.error());
  if (!*prepared) return {Refresh::up_to_date, "up to date"};
  const Staged& staged = **prepared;
  if (auto allowed = check_carried_dll_key(staged.path); !allowed) {
    (void)platform::delete_file(staged.path);
    return refused(allowed.error());
  }
  const std::wstring aside = installed + std::wstring(kAsideInfix) + platform::unique_name_stamp();
  if (auto moved = platform::rename_new(installed, aside); !moved) {
    (void)platform::delete_file(staged.path);
    return refused("cannot move the installed korvex-app.dll aside: " + moved.error().text());
  }
  if (auto placed = platform::rename_new(staged.path, installed); !placed) {
    (void)platform::rename_new(aside, installed);
    (void)platform::delete_file(staged.path);
    return refused("cannot put the new korvex-app.dll in place: " + placed.error().text());
  }
  // Deleted now when no process has it loaded, else at a later start.
  (void)platform::delete_file(aside);
  return {Refresh::refreshed, "refreshed from " + shown_version(staged.installed) + " to " +
                                  shown_version(staged.embedded)};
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
    auto lock = take_refresh_lock(job_folder, limits);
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
      remove_leftovers(place.install_folder);
      if (place.updater) result.updater = refresh_updater_file(place, limits);
      if (place.dll) result.dll = refresh_dll_file(place);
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
