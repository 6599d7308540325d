#include "errors/refusal.hpp"

#include <utility>

namespace korvex {

Refusal::Refusal(std::optional<StatusCode> code, std::string message, RefusalKind kind)
    : code(code), message(std::move(message)), kind(kind) {}

Refusal::Refusal(UpdateError error) : code(error.code), message(std::move(error.message)) {}

std::string Refusal::line() const {
  if (!code) return message;
  return error_line(UpdateError{*code, message});
}

unexpected<Refusal> refuse(std::string message, RefusalKind kind) {
  return unexpected(Refusal(std::nullopt, std::move(message), kind));
}

unexpected<Refusal> refuse(UpdateError error) { return unexpected(Refusal(std::move(error))); }

}  // namespace korvex
