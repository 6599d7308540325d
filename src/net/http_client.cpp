#include "net/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <utility>

#include "net/https_url.hpp"
#include "net/net_error_text.hpp"
#include "net/proxy_credentials.hpp"
#include "net/user_proxy.hpp"
#include "platform/text.hpp"

namespace korvex::net {
namespace {

DWORD milliseconds(std::chrono::milliseconds value) {
  return static_cast<DWORD>(
      std::clamp<std::chrono::milliseconds::rep>(value.count(), 0, 0x7fffffff));
}

bool set_dword(HINTERNET handle, DWORD option, DWORD value) {
  return WinHttpSetOption(handle, option, &value, sizeof(value)) != FALSE;
}

// What one request's callbacks and its call on the call thread leave for the caller. It
// lives as long as the call does, even one the caller gave up on.
struct SendNotes {
  DWORD certificate_flags = 0;  // the problems WinHTTP named before ERROR_WINHTTP_SECURE_FAILURE
  bool connected = false;       // a connection carried the request, so a time-out is the host's
  bool ok = false;
  DWORD error = ERROR_WINHTTP_OPERATION_CANCELLED;
};

constexpr DWORD kNotedCallbacks = WINHTTP_CALLBACK_FLAG_SECURE_FAILURE |
                                  WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER |
                                  WINHTTP_CALLBACK_FLAG_SEND_REQUEST;

void CALLBACK note_callback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (context == 0) return;
  auto& notes = *reinterpret_cast<SendNotes*>(context);
  if (status == WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER ||
      status == WINHTTP_CALLBACK_STATUS_REQUEST_SENT) {
    notes.connected = true;
  } else if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && info != nullptr &&
             length >= sizeof(DWORD)) {
    notes.certificate_flags |= *static_cast<const DWORD*>(info);
  }
}

// A response outlives the call that pointed its context at that call's notes: from here
// on WinHTTP passes 0, which note_callback ignores.
void clear_context(HINTERNET request) {
  DWORD_PTR none = 0;
  WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &none, sizeof(none));
}

unexpected<Refusal> request_failure(const HttpsUrl& url, DWORD code, DWORD certificate_flags) {
  const std::string host = platform::narrow_lossy(url.host);
  if (code == ERROR_WINHTTP_SECURE_FAILURE) {
    return refuse("The server's certificate for " + host + " " +
                      certificate_problem_text(certificate_flags) + " (" + std::to_string(code) +
                      ").",
                  RefusalKind::secure_channel);
  }
  if (code == ERROR_WINHTTP_SECURE_CHANNEL_ERROR || code == ERROR_WINHTTP_SECURE_INVALID_CA ||
      code == ERROR_WINHTTP_SECURE_CERT_CN_INVALID ||
      code == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID) {
    return refuse("The secure connection to " + host + " failed: " + winhttp_error_text(code) + ".",
                  RefusalKind::secure_channel);
  }
  return refuse("Cannot reach " + url.text + ": " + winhttp_error_text(code) + ".",
                RefusalKind::connection);
}

bool is_redirect(std::uint32_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Sends and receives the headers, once more after WinHTTP asks for a resend (a closed
// keep-alive connection), and once more after credentials were set for a proxy.
constexpr int kMaxSends = 4;

// One hop's request, with the notes that its callbacks and calls leave.
struct HopRequest {
  std::shared_ptr<SendNotes> notes;  // outlives the handles whose context it is
  unique_internet connection;
  unique_internet request;  // closed before its connection
};

// One GET, step by step: each hop's URL is taken in, its request opened and sent until it
// has an answer, and that answer either followed to the next hop or handed to the caller.
// Every wait on the network is on the one call thread, and each one asks `stop`.
class Fetch {
 public:
  Fetch(HINTERNET session, const NetworkSettings& settings, bool resolve_proxy_per_url,
        const std::vector<std::wstring>& headers, const StopAsked& stop)
      : session_(session),
        settings_(settings),
        resolve_proxy_per_url_(resolve_proxy_per_url),
        headers_(headers),
        stop_(stop) {}

  // The URL of a hop, parsed once here and carried from here on.
  [[nodiscard]] RefusalOr<HttpsUrl> enter(const std::string& url) const {
    if (stop_ && stop_()) return stopped(url);
    auto parsed = parse_https_url(url);
    if (!parsed) return refuse("Not an https URL: " + url);
    return std::move(*parsed);
  }

  [[nodiscard]] RefusalOr<HopRequest> open(const HttpsUrl& url);
  // The answer's status, after any resend that WinHTTP asks for and the proxy's 407.
  [[nodiscard]] RefusalOr<DWORD> send(HopRequest& hop, const HttpsUrl& url);
  // The next hop's URL when the answer is a redirect that the kit follows; nothing when
  // this answer is the last. `first` is the URL that the caller asked for.
  [[nodiscard]] RefusalOr<std::optional<HttpsUrl>> next_hop(HINTERNET request, DWORD status,
                                                            const HttpsUrl& url, std::uint32_t hop,
                                                            const std::string& first) const;

  [[nodiscard]] CallThread take_calls() { return std::move(calls_); }

 private:
  // What one send came to: WinHTTP's error, or none and the answer's status.
  struct Sent {
    DWORD error = 0;
    DWORD status = 0;
  };

  [[nodiscard]] static unexpected<Refusal> stopped(const std::string& at) {
    return refuse("Stopped waiting for " + at + ".");
  }
  [[nodiscard]] RefusalOr<void> route(HINTERNET request, const HttpsUrl& url);
  [[nodiscard]] RefusalOr<void> add_headers(HINTERNET request) const;
  [[nodiscard]] RefusalOr<Sent> send_once(HopRequest& hop, const HttpsUrl& url);
  [[nodiscard]] unexpected<Refusal> send_failure(const HttpsUrl& url, DWORD code,
                                                 const SendNotes& notes) const;

  HINTERNET session_;
  const NetworkSettings& settings_;
  bool resolve_proxy_per_url_;
  const std::vector<std::wstring>& headers_;
  const StopAsked& stop_;
  CallThread calls_;
};

RefusalOr<HopRequest> Fetch::open(const HttpsUrl& url) {
  HopRequest hop;
  hop.connection.reset(WinHttpConnect(session_, url.host.c_str(), url.port, 0));
  if (!hop.connection) return request_failure(url, GetLastError(), 0);
  hop.request.reset(WinHttpOpenRequest(hop.connection.get(), L"GET", url.path_and_query.c_str(),
                                       nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       WINHTTP_FLAG_SECURE));
  if (!hop.request) return request_failure(url, GetLastError(), 0);
  // Redirects are followed here, hop by hop, so that each one is judged.
  if (!set_dword(hop.request.get(), WINHTTP_OPTION_DISABLE_FEATURE,
                 WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES)) {
    return refuse("Cannot turn off WinHTTP's own redirects: " + winhttp_error_text(GetLastError()) +
                  ".");
  }
  hop.notes = std::make_shared<SendNotes>();
  const DWORD_PTR context = reinterpret_cast<DWORD_PTR>(hop.notes.get());
  WinHttpSetOption(hop.request.get(), WINHTTP_OPTION_CONTEXT_VALUE,
                   const_cast<DWORD_PTR*>(&context), sizeof(context));
  WinHttpSetStatusCallback(hop.request.get(), note_callback, kNotedCallbacks, 0);
  KORVEX_TRY(route(hop.request.get(), url));
  KORVEX_TRY(add_headers(hop.request.get()));
  return hop;
}

RefusalOr<void> Fetch::route(HINTERNET request, const HttpsUrl& url) {
  if (!resolve_proxy_per_url_) return {};
  // A PAC script or discovery can take long: it too waits on the call thread.
  auto found = std::make_shared<ProxyChoice>();
  calls_.start(
      [session = session_, wide = url.wide, found] { *found = user_proxy_for(session, wide); });
  if (!calls_.wait(stop_)) return stopped(url.text);
  use_proxy(request, *found);
  return {};
}

RefusalOr<void> Fetch::add_headers(HINTERNET request) const {
  for (const auto& line : headers_) {
    if (!WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(line.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return refuse("Cannot add a request header: " + winhttp_error_text(GetLastError()) + ".");
    }
  }
  return {};
}

RefusalOr<DWORD> Fetch::send(HopRequest& hop, const HttpsUrl& url) {
  bool answered_proxy = false;
  bool declined_certificate = false;
  for (int send = 0; send < kMaxSends; ++send) {
    KORVEX_TRY_ASSIGN(const Sent sent, send_once(hop, url));
    if (sent.error == ERROR_WINHTTP_RESEND_REQUEST) continue;
    if (sent.error == ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED && !declined_certificate) {
      // A host (or a proxy that inspects TLS) that asks for a client certificate
      // without requiring one: go on without, as the system's TLS allows.
      declined_certificate = true;
      WinHttpSetOption(hop.request.get(), WINHTTP_OPTION_CLIENT_CERT_CONTEXT,
                       WINHTTP_NO_CLIENT_CERT_CONTEXT, 0);
      continue;
    }
    if (sent.error != 0) return send_failure(url, sent.error, *hop.notes);
    if (sent.status != 407) return sent.status;
    KORVEX_TRY(answer_proxy(hop.request.get(), settings_.proxy, url.text, answered_proxy));
    answered_proxy = true;
  }
  return refuse("Cannot reach " + url.text + ": it asked for the request again " +
                    std::to_string(kMaxSends) + " times.",
                RefusalKind::connection);
}

RefusalOr<Fetch::Sent> Fetch::send_once(HopRequest& hop, const HttpsUrl& url) {
  calls_.start([request = hop.request.get(), notes = hop.notes] {
    notes->ok = WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                   WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
                WinHttpReceiveResponse(request, nullptr);
    notes->error = notes->ok ? 0 : GetLastError();
  });
  if (!calls_.wait(stop_)) {
    // Closing the request ends whatever it waits for: the name, the connect, the
    // handshake, the proxy or the headers.
    hop.request.reset();
    return stopped(url.text);
  }
  if (!hop.notes->ok) return Sent{.error = hop.notes->error};
  DWORD status = 0;
  DWORD length = sizeof(status);
  if (!WinHttpQueryHeaders(hop.request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &length,
                           WINHTTP_NO_HEADER_INDEX)) {
    return request_failure(url, GetLastError(), hop.notes->certificate_flags);
  }
  return Sent{.status = status};
}

unexpected<Refusal> Fetch::send_failure(const HttpsUrl& url, DWORD code,
                                        const SendNotes& notes) const {
  if ((code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) && notes.connected) {
    const auto seconds = (settings_.timeouts.receive.count() + 999) / 1000;
    return refuse(url.text + " did not answer within " + std::to_string(seconds) + " s (" +
                      std::to_string(code) + ").",
                  RefusalKind::connection);
  }
  return request_failure(url, code, notes.certificate_flags);
}

RefusalOr<std::optional<HttpsUrl>> Fetch::next_hop(HINTERNET request, DWORD status,
                                                   const HttpsUrl& url, std::uint32_t hop,
                                                   const std::string& first) const {
  if (!is_redirect(status)) return std::optional<HttpsUrl>();
  const auto location = query_header(request, WINHTTP_QUERY_LOCATION);
  if (!location) return std::optional<HttpsUrl>();
  const std::string next = resolve_location(url.text, platform::narrow_lossy(*location));
  if (!is_https(next)) {
    const bool to_http = next.starts_with("http://");
    return refuse(std::string(to_http ? "Redirect from https to http refused: "
                                      : "Redirect from https to another scheme refused: ") +
                      url.text + " to " + next + ".",
                  RefusalKind::server_answer);
  }
  if (hop == settings_.max_redirects) {
    return refuse("Too many redirects from " + first + " (more than " +
                      std::to_string(settings_.max_redirects) + ").",
                  RefusalKind::server_answer);
  }
  KORVEX_TRY_ASSIGN(auto parsed, enter(next));
  return std::optional<HttpsUrl>(std::move(parsed));
}

}  // namespace

const wchar_t* user_agent() { return L"Korvex-Kit/" KORVEX_KIT_VERSION; }

HttpClient::HttpClient(NetworkSettings settings, unique_internet session,
                       bool resolve_proxy_per_url)
    : settings_(std::move(settings)),
      session_(std::move(session)),
      resolve_proxy_per_url_(resolve_proxy_per_url) {}

RefusalOr<HttpClient> HttpClient::open(const NetworkSettings& settings) {
  unique_internet session;
  bool per_url = false;
  switch (settings.proxy.mode) {
    case ProxyMode::automatic:
      session.reset(WinHttpOpen(user_agent(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
      if (!session) {
        // Before Windows 8.1: the session goes direct and each request is given the
        // user's proxy.
        session.reset(WinHttpOpen(user_agent(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0));
        per_url = true;
      }
      break;
    case ProxyMode::none:
      session.reset(WinHttpOpen(user_agent(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0));
      break;
    case ProxyMode::given: {
      if (settings.proxy.url.empty())
        return refuse("The proxy to use has no URL.", RefusalKind::proxy);
      // WinHTTP takes "host:port"; a scheme in front is read as a host name.
      std::string_view host_port = settings.proxy.url;
      // Schemes are case-insensitive: "HTTP://" is the same.
      if (host_port.size() >= 7 &&
          std::equal(host_port.begin(), host_port.begin() + 7, "http://", [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
          })) {
        host_port.remove_prefix(7);
      }
      while (host_port.ends_with("/")) host_port.remove_suffix(1);
      if (host_port.empty() || host_port.find("://") != std::string_view::npos ||
          host_port.find_first_of("/@ ") != std::string_view::npos) {
        return refuse("The proxy URL must be http://host:port or host:port: " + settings.proxy.url,
                      RefusalKind::proxy);
      }
      const std::wstring proxy = platform::widen(host_port);
      // Loopback too goes through the proxy that the application names.
      session.reset(WinHttpOpen(user_agent(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                                L"<-loopback>", 0));
      break;
    }
  }
  if (!session) {
    return refuse("Cannot open a WinHTTP session: " + winhttp_error_text(GetLastError()) + ".");
  }
  const auto& t = settings.timeouts;
  if (!WinHttpSetTimeouts(session.get(), static_cast<int>(milliseconds(t.resolve)),
                          static_cast<int>(milliseconds(t.connect)),
                          static_cast<int>(milliseconds(t.send)),
                          static_cast<int>(milliseconds(t.receive))) ||
      !set_dword(session.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, milliseconds(t.receive))) {
    return refuse("Cannot set the WinHTTP time-outs: " + winhttp_error_text(GetLastError()) + ".");
  }
  return HttpClient(settings, std::move(session), per_url);
}

RefusalOr<HttpResponse> HttpClient::get(const std::string& url,
                                        const std::vector<std::wstring>& headers,
                                        const StopAsked& stop) {
  Fetch fetch(session_.get(), settings_, resolve_proxy_per_url_, headers, stop);
  KORVEX_TRY_ASSIGN(HttpsUrl current, fetch.enter(url));
  for (std::uint32_t hop = 0;; ++hop) {
    KORVEX_TRY_ASSIGN(HopRequest sent, fetch.open(current));
    KORVEX_TRY_ASSIGN(const DWORD status, fetch.send(sent, current));
    KORVEX_TRY_ASSIGN(auto next, fetch.next_hop(sent.request.get(), status, current, hop, url));
    if (!next) {
      clear_context(sent.request.get());
      return HttpResponse(std::move(current.text), std::move(sent.connection),
                          std::move(sent.request), status, fetch.take_calls());
    }
    current = std::move(*next);
  }
}
}  // namespace korvex::net
