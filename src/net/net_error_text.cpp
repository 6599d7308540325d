#include "net/net_error_text.hpp"

#include <windows.h>
#include <winhttp.h>

#include <array>
#include <utility>

#include "platform/text.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::net {
namespace {

// WinHTTP's own descriptions of the errors a download meets most, for systems whose
// winhttp.dll carries no message table.
constexpr std::array<std::pair<std::uint32_t, const char*>, 14> kKnown{{
    {ERROR_WINHTTP_TIMEOUT, "The operation timed out"},
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, "The server name could not be resolved"},
    {ERROR_WINHTTP_CANNOT_CONNECT, "A connection with the server could not be established"},
    {ERROR_WINHTTP_CONNECTION_ERROR,
     "The connection with the server was reset or terminated, or an incompatible SSL "
     "protocol was encountered"},
    {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "The server response could not be parsed"},
    {ERROR_WINHTTP_REDIRECT_FAILED, "The redirection failed"},
    {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, "An error occurred in the secure channel support"},
    {ERROR_WINHTTP_SECURE_FAILURE, "One or more errors were found in the server's certificate"},
    {ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED, "The server requires a client certificate"},
    {ERROR_WINHTTP_LOGIN_FAILURE, "The login attempt failed"},
    {ERROR_WINHTTP_OPERATION_CANCELLED, "The operation was canceled"},
    {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "The URL uses an unrecognized scheme"},
    {ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR, "The proxy configuration could not be found"},
    {WSAETIMEDOUT,
     "A connection attempt failed because the connected party did not properly respond "
     "after a period of time"},
}};

std::string message_from(HMODULE module, std::uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                      (module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
  const DWORD length =
      FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const platform::unique_local_string owned(buffer);
  if (length == 0 || buffer == nullptr) return {};
  std::string text = platform::narrow_lossy(std::wstring_view(buffer, length));
  while (!text.empty() &&
         (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

std::string winhttp_error_text(std::uint32_t code) {
  std::string text;
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    text = message_from(GetModuleHandleW(L"winhttp.dll"), code);
  }
  if (text.empty()) {
    for (const auto& [known, description] : kKnown) {
      if (known == code) text = description;
    }
  }
  if (text.empty()) text = message_from(nullptr, code);
  if (text.empty()) text = "error";
  return text + " (" + std::to_string(code) + ")";
}

std::string certificate_problem_text(std::uint32_t flags) {
  constexpr std::array<std::pair<std::uint32_t, const char*>, 7> kProblems{{
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "is not trusted"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "is for another name"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "has expired or is not yet valid"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "has been revoked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "could not be checked for revocation"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE, "is not meant for a server"},
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "is not a valid certificate"},
  }};
  std::string text;
  for (const auto& [flag, problem] : kProblems) {
    if ((flags & flag) == 0) continue;
    if (!text.empty()) text += " and ";
    text += problem;
  }
  return text.empty() ? "could not be verified" : text;
}

}  // namespace korvex::net
