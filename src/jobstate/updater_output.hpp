// What the updater of the last hand-over wrote on its standard error, kept in the job
// folder for a run that ends before it records a result.
#pragma once

#include <optional>
#include <string>

#include "contract/job_folder.hpp"

namespace korvex::app {

// The updater's standard error of the last hand-over, as it wrote it (UTF-8; any ill-formed
// sequence becomes U+FFFD); none when there is no such file or it is empty.
[[nodiscard]] std::optional<std::string> updater_output(const JobFolder& folder);

// The file that the updater's standard error goes to.
[[nodiscard]] std::wstring updater_output_file(const JobFolder& folder);

}  // namespace korvex::app
