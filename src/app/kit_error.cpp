#include "app/kit_error.hpp"

#include <utility>

namespace korvex::app {

std::string KitError::line() const {
  if (!code) return message;
  return error_line(UpdateError{*code, message});
}

unexpected<KitError> refused_as_updater(UpdateError error) {
  return unexpected(KitError{error.code, std::move(error.message)});
}

unexpected<KitError> kit_failure(std::string message) {
  return unexpected(KitError{std::nullopt, std::move(message)});
}

}  // namespace korvex::app
