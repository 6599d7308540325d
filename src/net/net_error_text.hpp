// The words for what WinHTTP reports: its error numbers, and the certificate problems
// that it names in a secure-failure notice.
#pragma once

#include <cstdint>
#include <string>

namespace korvex::net {

// The system's text for a WinHTTP or Winsock error (winhttp.dll's own messages first),
// without a final full stop, then " (N)": "The operation timed out (12002)". Where the
// system has no text, WinHTTP's name for the number, or "error N".
[[nodiscard]] std::string winhttp_error_text(std::uint32_t code);

// What WINHTTP_CALLBACK_STATUS_SECURE_FAILURE's flags say of the certificate, as the end
// of "The server's certificate for {host} ...": "is not trusted", "is for another name"
// ...; several problems are joined with " and ". Flags that name no certificate problem
// give "could not be verified".
[[nodiscard]] std::string certificate_problem_text(std::uint32_t flags);

}  // namespace korvex::net
