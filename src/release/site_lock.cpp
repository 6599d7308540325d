#include "release/internal/site_lock.hpp"

#include <windows.h>

#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "platform/text.hpp"
#include "release/internal/site_command_support.hpp"
#include "release/site_names.hpp"

namespace korvex::release {
namespace {

constexpr std::chrono::milliseconds kRetryEvery{50};

// Another run holds the file open (a sharing violation), or has just closed it and the
// system is still deleting it (a delete pending answers ERROR_ACCESS_DENIED).
bool held_by_another_run(const platform::IoError& error) {
  return error.kind == platform::IoError::Kind::os &&
         (error.code == ERROR_SHARING_VIOLATION || error.code == ERROR_ACCESS_DENIED);
}

}  // namespace

RefusalOr<SiteLock> SiteLock::take(const std::wstring& site, std::chrono::seconds wait) {
  const std::wstring path = platform::join_path(site, platform::widen(kSiteLockName));
  const auto deadline = platform::MonotonicClock::now() + wait;
  for (;;) {
    // No sharing: a second open fails while a run holds it. OPEN_ALWAYS takes a file that
    // no process holds, whoever left it.
    auto file = platform::open_file(path, GENERIC_READ | DELETE, 0, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE);
    if (file) return SiteLock(std::move(*file));
    const platform::IoError error = file.error();
    if (!held_by_another_run(error)) {
      return refuse("cannot take the site lock " + shown(path) + ": " + error.text());
    }
    if (platform::MonotonicClock::now() >= deadline) {
      return refuse("another korvex-release run holds the site lock " + shown(path) +
                    " and has not let go of it in " + std::to_string(wait.count()) +
                    " s; nothing was changed, try again when it has finished");
    }
    platform::pause_for(kRetryEvery);
  }
}

RefusalOr<std::optional<SiteLock>> lock_site(const std::wstring& site, std::chrono::seconds wait,
                                             bool create) {
  if (create && !CreateDirectoryW(site.c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return refuse("cannot create the site folder " + shown(site) + ": " +
                  platform::IoError::last().text());
  }
  if (!create && !platform::exists(site)) return std::optional<SiteLock>();
  KORVEX_TRY_ASSIGN(auto lock, SiteLock::take(site, wait));
  return std::optional<SiteLock>(std::move(lock));
}

}  // namespace korvex::release
