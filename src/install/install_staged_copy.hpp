// Keeping the installed executable as the rollback copy, renaming the staging copy into
// its place, and judging the new version by its health check.
#pragma once

#include <string>

#include "errors/update_error.hpp"
#include "install/install_limits.hpp"
#include "platform/error_text.hpp"
#include "platform/io_error.hpp"
#include "records/records.hpp"

namespace korvex {

// Removes an earlier rollback copy, makes the rollback copy, renames `staging` over
// `target`, then runs the health check and, when it fails, restores the previous version.
// Success means the new version is in place, passed its health check and matches the
// signed release.
[[nodiscard]] Status install_staged_copy(const std::wstring& target, const std::wstring& staging,
                                         const std::wstring& rollback, const Manifest& manifest,
                                         const InstallLimits& limits);

// The rollback copy by copying, for volumes without hard links: a full copy of `target`
// whose size is checked against the target's and which is flushed to disk. `link_error`
// is the hard link's error, named when the copy fails too. It fails with install_failed,
// "Could not replace Korvex.exe: {why}".
[[nodiscard]] Status copy_rollback(const std::wstring& target, const std::wstring& rollback,
                                   const platform::IoError& link_error);

}  // namespace korvex
