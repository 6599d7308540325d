// Putting in place the Korvex-Updater.exe (and korvex-app.dll) that the running Korvex.exe
// carries (korvex_embed_updater in cmake/): an update replaces Korvex.exe alone, so a
// mended updater, or one built with a new publisher key, reaches an installation only
// this way. Call refresh_updater once at start, after the self-test has been answered and
// when no update is in progress.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "install/install_limits.hpp"
#include "verify/embedded_names.hpp"

namespace korvex::app {

// The RCDATA resources that korvex_embed_updater gives the application.
using korvex::kEmbeddedDllResource;
using korvex::kEmbeddedUpdaterResource;

enum class Refresh {
  nothing_embedded,  // the application carries no such file: "nothing embedded"
  up_to_date,        // the installed file is the embedded one: "up to date"
  refreshed,         // "refreshed from 1.0.0 to 1.1.0"
  refused,           // nothing was changed: "refused: {why}"
  restored,          // the new updater did not start and the previous one stands again:
                     // "restored 1.0.0: the new updater did not start: {why}"
};

struct FileRefresh {
  Refresh outcome = Refresh::nothing_embedded;
  std::string text;  // as above
};

struct RefreshResult {
  FileRefresh updater;  // Korvex-Updater.exe
  FileRefresh dll;      // korvex-app.dll
  // Of the Korvex-Updater.exe that stands now: its version ("1.1.0") and the short
  // fingerprint of the publisher key that it is built with (verify/key_fingerprint.hpp);
  // none when it cannot be read or carries no key.
  std::optional<std::string> updater_version;
  std::optional<std::string> updater_key_fingerprint;
};

// Compares each embedded file with the installed one beside the running program by version
// resource and SHA-256, and replaces it only with a newer version: never an older one, and
// an equal version with other bytes is refused; a newer one must hold a key that this kit
// lets it bring (another key than the installed updater's only with the rotation
// statement, the development key only into a kit built with it). The updater is written beside the
// installed one as Korvex-Updater.exe.new-{pid}-{time}, flushed, read back against the
// embedded bytes and started once without arguments (it must exit with 2 and its usage
// line); the installed one is kept as Korvex-Updater.exe.previous (a hard link, else a
// copy); the new one is renamed over Korvex-Updater.exe with the replacement's retries and
// started once more, and when it does not start the previous one is put back. At every
// moment Korvex-Updater.exe is a whole updater, the old or the new. A new korvex-app.dll is
// written beside the installed one the same way and must map as a whole DLL with the
// kit's exports (internal/dll_load_check.hpp) before it takes the name
// (internal/dll_replacement.hpp). What killed refreshes left is taken up first
// (internal/refresh_leftovers.hpp). Refreshes of several instances take turns through a
// lock in the job folder (an absolute path; internal/refresh_lock.hpp), and none runs while
// the in-progress marker there names a running updater.
[[nodiscard]] RefreshResult refresh_updater(std::string_view job_folder);

// The points of a refresh after which a test stops it, to see what a killed one leaves:
// half of the new updater written, the updater's steps, the new DLL checked beside the
// installed one, and the installed DLL moved aside (where it is loaded and cannot be
// replaced in one rename).
enum class RefreshStep {
  half_written,
  staged,
  previous_kept,
  replaced,
  checked,
  dll_checked,
  dll_aside
};

struct RefreshPlace {
  std::wstring install_folder;              // where Korvex-Updater.exe and korvex-app.dll stand
  std::wstring job_folder;                  // of the lock and the in-progress marker
  std::optional<std::string_view> updater;  // the embedded bytes; none: nothing embedded
  std::optional<std::string_view> dll;
  // The key rotation statement beside the updater; none: it carries none.
  std::optional<std::string_view> rotation = std::nullopt;
};

struct RefreshLimits {
  RetryLimits rename = kInstallLimits.rename;
  // How long a new updater may take to print its usage line.
  std::chrono::milliseconds start_timeout{30000};
  // How long to wait for the refresh of another instance.
  std::chrono::milliseconds lock_wait{60000};
  std::chrono::milliseconds lock_poll{100};
  // Called after each step of the updater's refresh; for tests.
  std::function<void(RefreshStep)> after_step;
};

// refresh_updater for the files given, in the given installation folder.
[[nodiscard]] RefreshResult refresh_updater_in(const RefreshPlace& place,
                                               const RefreshLimits& limits = {});

}  // namespace korvex::app
