// A temporary installation folder in which an executable runs as the installed Korvex.exe,
// removed again with everything in it.
#pragma once

#include <optional>
#include <string>

#include "errors/refusal.hpp"
#include "install/install_limits.hpp"

namespace korvex::release {

class TemporaryInstallation {
 public:
  TemporaryInstallation() = default;
  TemporaryInstallation(const TemporaryInstallation&) = delete;
  TemporaryInstallation& operator=(const TemporaryInstallation&) = delete;
  // Removes the folder where remove() was not called or failed; errors are ignored.
  ~TemporaryInstallation();

  // Creates "korvex-release-check-{process id}-{nanoseconds}" in the temporary folder and
  // copies `exe` into it as Korvex.exe. The refusal names what failed.
  [[nodiscard]] RefusalOr<void> install(const std::wstring& exe);

  [[nodiscard]] const std::wstring& folder() const { return folder_; }
  // The canonical path of the installed Korvex.exe, \\?\ prefix kept.
  [[nodiscard]] const std::wstring& target() const { return target_; }

  // Removes the folder and everything in it. A file that a process which has just ended
  // still holds is tried again for the length of `retry`. The refusal names the
  // folder.
  [[nodiscard]] RefusalOr<void> remove(const RetryLimits& retry);

 private:
  std::wstring folder_;  // empty when there is nothing (left) to remove
  std::wstring target_;
};

}  // namespace korvex::release
