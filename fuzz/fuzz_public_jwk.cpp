// Fuzz target: the PublicJwk decoder.
#include <cstddef>
#include <cstdint>

#include "record_target.hpp"

// The result of check_record_input is dropped, as no further rules are checked here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvex::fuzz::check_record_input<korvex::PublicJwk>(korvex::fuzz::as_text(data, size));
  return 0;
}
