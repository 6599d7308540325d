// Copying the downloaded executable beside the installed one under a unique name, so that
// the replacement is a single rename within the installation folder.
#pragma once

#include <string>

#include "errors/update_error.hpp"
#include "records/records.hpp"

namespace korvex {

// "Korvex.exe.new-{process id}-{nanoseconds}" in the folder of `target`.
[[nodiscard]] std::wstring staging_path_beside(const std::wstring& target);

// Copies `downloaded` to a new staging copy beside `target`, flushes it and checks it
// against the signed release; returns the staging copy's path. On failure no staging
// copy is left behind, as far as its deletion succeeds.
[[nodiscard]] Result<std::wstring> stage_beside_target(const std::wstring& downloaded,
                                                       const std::wstring& target,
                                                       const Manifest& manifest);

// The same with the staging copy's path given; the file must not exist yet.
[[nodiscard]] Status stage_copy(const std::wstring& downloaded, const std::wstring& staging,
                                const Manifest& manifest);

}  // namespace korvex
