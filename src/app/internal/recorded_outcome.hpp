// What a finished run left in the job folder, as the outcome reader and the record of
// failed releases read it.
#pragma once

#include <optional>
#include <string>

#include "errors/refusal.hpp"
#include "run/update_result.hpp"

namespace korvex::app {

// update-result.json in the folder, read with the updater's strict decoder: none when
// there is no such file; a result that is not the updater's is refused as malformed.
[[nodiscard]] RefusalOr<std::optional<UpdateOutcome>> recorded_outcome(const std::wstring& folder);

// The updater's standard error of the last hand-over, as it wrote it (UTF-8; any ill-formed
// sequence becomes U+FFFD); none when there is no such file or it is empty.
[[nodiscard]] std::optional<std::string> updater_output(const std::wstring& folder);

}  // namespace korvex::app
