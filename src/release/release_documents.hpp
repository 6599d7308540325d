// The text of the manifest and the update envelope that the release tool writes: one JSON
// object followed by a line feed.
#pragma once

#include <string>

#include "records/records.hpp"

namespace korvex::release {

// The eight members in the order that the updater declares them, over several lines.
[[nodiscard]] std::string manifest_text(const Manifest& manifest);

// {"status": ..., "payload": ..., "signature": ...} over several lines.
[[nodiscard]] std::string envelope_text(const Envelope& envelope);

}  // namespace korvex::release
