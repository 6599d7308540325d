#include "app/internal/refresh_lock.hpp"

#include <windows.h>

#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

namespace korvex::app {
namespace {

// Whether a failed open means that another instance has the lock. A sharing violation is
// a holder's handle; access denied is a file that its holder has just let go of and that
// the system is still deleting (delete on close), which is free a moment later.
bool held_by_another(const platform::IoError& error) {
  return error == platform::IoError::os(ERROR_SHARING_VIOLATION) ||
         error == platform::IoError::os(ERROR_ACCESS_DENIED);
}

}  // namespace

RefusalOr<platform::unique_file> take_refresh_lock(const JobFolder& job_folder,
                                                   std::chrono::milliseconds wait,
                                                   std::chrono::milliseconds poll) {
  const std::wstring path = job_folder.file(kRefreshLockName);
  const auto start = platform::MonotonicClock::now();
  for (;;) {
    // No sharing, so that a second open fails while this handle lives; deleted when it
    // closes, also when the process is killed, so that the folder is left as it was.
    auto lock = platform::open_file(path, GENERIC_WRITE, 0, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    if (lock) return std::move(*lock);
    if (!held_by_another(lock.error()) || platform::MonotonicClock::now() - start >= wait) {
      return refuse("cannot take the refresh lock " + platform::narrow_lossy(path) + ": " +
                    lock.error().text());
    }
    platform::pause_for(poll);
  }
}

}  // namespace korvex::app
