#include "errors/update_outcome.hpp"

namespace korvex {

StatusCode outcome_code(const UpdateOutcome& outcome) {
  if (const auto* error = std::get_if<UpdateError>(&outcome)) return error->code;
  return StatusCode::installed;
}

}  // namespace korvex
