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

// Errors that end a response's body in mid-transfer and leave a partial download that
// can be resumed: a time-out (WinHTTP's 12002, Winsock's 10060 where Wine reports it), a
// connection reset or aborted.
[[nodiscard]] bool is_transfer_interruption(std::uint32_t code);

}  // namespace korvex::net
