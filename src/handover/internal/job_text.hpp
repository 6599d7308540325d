// The update job as the kit writes it.
#pragma once

#include <string>
#include <string_view>

#include "records/records.hpp"

namespace korvex::app {

// The job's members over several lines, the envelope member last and exactly as
// `envelope_text` holds it, without the white space around it; the caller has decoded that
// text as an envelope, so the job is one JSON object that decodes to `job`.
[[nodiscard]] std::string render_job(const Job& job, std::string_view envelope_text);

}  // namespace korvex::app
