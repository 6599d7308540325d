#include "errors/refusal.hpp"

#include <utility>

namespace korvex {

Refusal::Refusal(std::optional<StatusCode> code, std::string message)
    : code(code), message(std::move(message)) {}

Refusal::Refusal(UpdateError error) : code(error.code), message(std::move(error.message)) {}

std::string Refusal::line() const {
  if (!code) return message;
  return error_line(UpdateError{*code, message});
}

unexpected<Refusal> refuse(std::string message) {
  return unexpected(Refusal(std::nullopt, std::move(message)));
}

unexpected<Refusal> refuse(UpdateError error) { return unexpected(Refusal(std::move(error))); }

}  // namespace korvex
