#include "net/http_client.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <memory>

#include "net/https_url.hpp"
#include "net/net_error_text.hpp"
#include "platform/text.hpp"

namespace korvex::net {
namespace {

// Texts that WinHTTP allocated with GlobalAlloc for the caller.
struct GlobalTextTraits {
  using pointer = wchar_t*;
  static pointer invalid() noexcept { return nullptr; }
  static void close(pointer p) noexcept { GlobalFree(p); }
};
using unique_global_text = platform::UniqueHandle<GlobalTextTraits>;

struct ProxyChoice {
  bool named = false;
  std::wstring proxy;
  std::wstring bypass;
};

// The user's configuration for one URL, where the session cannot follow it itself:
// a PAC script or automatic discovery when the user has them, else the user's proxy.
ProxyChoice user_proxy_for(HINTERNET session, const std::wstring& url) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&user)) {
    // No configuration at all: look for one on the network, as Windows itself would.
    user.fAutoDetect = TRUE;
  }
  const unique_global_text auto_config_url(user.lpszAutoConfigUrl);
  const unique_global_text user_proxy(user.lpszProxy);
  const unique_global_text user_bypass(user.lpszProxyBypass);
  if (user.fAutoDetect || user.lpszAutoConfigUrl) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (user.lpszAutoConfigUrl) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = user.lpszAutoConfigUrl;
    }
    if (user.fAutoDetect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO found{};
    if (WinHttpGetProxyForUrl(session, url.c_str(), &options, &found)) {
      const unique_global_text proxy(found.lpszProxy);
      const unique_global_text bypass(found.lpszProxyBypass);
      if (found.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && found.lpszProxy) {
        return {true, found.lpszProxy, found.lpszProxyBypass ? found.lpszProxyBypass : L""};
      }
      return {};
    }
  }
  if (user.lpszProxy) {
    return {true, user.lpszProxy, user.lpszProxyBypass ? user.lpszProxyBypass : L""};
  }
  return {};
}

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

unexpected<Refusal> request_failure(const std::string& url, const HttpsUrl& parts, DWORD code,
                                    DWORD certificate_flags) {
  const std::string host = platform::narrow_lossy(parts.host);
  if (code == ERROR_WINHTTP_SECURE_FAILURE) {
    return refuse("The server's certificate for " + host + " " +
                  certificate_problem_text(certificate_flags) + " (" + std::to_string(code) + ").");
  }
  if (code == ERROR_WINHTTP_SECURE_CHANNEL_ERROR || code == ERROR_WINHTTP_SECURE_INVALID_CA ||
      code == ERROR_WINHTTP_SECURE_CERT_CN_INVALID ||
      code == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID) {
    return refuse("The secure connection to " + host + " failed: " + winhttp_error_text(code) +
                  ".");
  }
  return refuse("Cannot reach " + url + ": " + winhttp_error_text(code) + ".");
}

bool is_redirect(std::uint32_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::wstring> query_header(HINTERNET request, DWORD query) {
  DWORD length = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &length, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length == 0) return std::nullopt;
  std::wstring value(length / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &length,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  value.resize(length / sizeof(wchar_t));
  return value;
}

// Which of the proxy's schemes the kit answers: Negotiate and NTLM with the given
// credentials or else the user's own logon; Basic and Digest only with given ones.
std::optional<DWORD> proxy_scheme(DWORD offered, bool have_credentials) {
  if (offered & WINHTTP_AUTH_SCHEME_NEGOTIATE) return WINHTTP_AUTH_SCHEME_NEGOTIATE;
  if (offered & WINHTTP_AUTH_SCHEME_NTLM) return WINHTTP_AUTH_SCHEME_NTLM;
  if (!have_credentials) return std::nullopt;
  if (offered & WINHTTP_AUTH_SCHEME_DIGEST) return WINHTTP_AUTH_SCHEME_DIGEST;
  if (offered & WINHTTP_AUTH_SCHEME_BASIC) return WINHTTP_AUTH_SCHEME_BASIC;
  return std::nullopt;
}

std::string scheme_names(DWORD offered) {
  std::string names;
  const auto add = [&](DWORD scheme, const char* name) {
    if ((offered & scheme) == 0) return;
    if (!names.empty()) names += ", ";
    names += name;
  };
  add(WINHTTP_AUTH_SCHEME_NEGOTIATE, "Negotiate");
  add(WINHTTP_AUTH_SCHEME_NTLM, "NTLM");
  add(WINHTTP_AUTH_SCHEME_DIGEST, "Digest");
  add(WINHTTP_AUTH_SCHEME_BASIC, "Basic");
  return names.empty() ? "an unknown scheme" : names;
}

// Sends and receives the headers, once more after WinHTTP asks for a resend (a closed
// keep-alive connection), and once more after credentials were set for a proxy.
constexpr int kMaxSends = 4;

}  // namespace

const wchar_t* user_agent() { return L"Korvex-Kit/" KORVEX_KIT_VERSION; }

// How long reads go on filling one buffer before it is handed over.
constexpr ULONGLONG kGatherMilliseconds = 20;

struct HttpResponse::Reads {
  // One buffer is read into while the caller works on the other.
  std::array<std::vector<std::uint8_t>, 2> buffers;
  std::atomic<std::uint64_t> arrived{0};  // all bytes read so far, for a watch on the rate
  DWORD deferred_error = 0;               // a failure after some bytes, for the next read
  bool failed_early = false;              // this read is that failure
  int filling = 0;
  bool pending = false;
  bool stopped = false;
  bool ok = false;
  DWORD read = 0;
  DWORD error = ERROR_WINHTTP_OPERATION_CANCELLED;
};

HttpResponse::HttpResponse(std::string url, unique_internet connection, unique_internet request,
                           std::uint32_t status, CallThread calls)
    : url_(std::move(url)),
      connection_(std::move(connection)),
      request_(std::move(request)),
      status_(status),
      calls_(std::move(calls)),
      reads_(std::make_shared<Reads>()) {}

std::string HttpResponse::status_text() const {
  std::string text = std::to_string(status_);
  if (auto reason = header(WINHTTP_QUERY_STATUS_TEXT); reason && !reason->empty()) {
    text += " " + *reason;
  }
  return text;
}

std::optional<std::string> HttpResponse::header(DWORD query) const {
  auto value = query_header(request_.get(), query);
  if (!value) return std::nullopt;
  return platform::narrow_lossy(*value);
}

std::optional<std::uint64_t> HttpResponse::content_length() const {
  auto text = header(WINHTTP_QUERY_CONTENT_LENGTH);
  if (!text || text->empty() || text->size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

void HttpResponse::begin_read(std::size_t wanted) {
  auto& reads = *reads_;
  reads.pending = true;
  reads.ok = false;
  reads.error = ERROR_WINHTTP_OPERATION_CANCELLED;
  if (reads.stopped || !request_) return;
  if (reads.deferred_error != 0) {
    // Taken by end_read without another call.
    reads.error = reads.deferred_error;
    reads.deferred_error = 0;
    reads.failed_early = true;
    return;
  }
  const int index = reads.filling;
  const DWORD size =
      static_cast<DWORD>(std::min<std::size_t>(std::max<std::size_t>(wanted, 1), 1u << 30));
  if (reads.buffers[index].size() < size) reads.buffers[index].resize(size);
  // A synchronous read returns what has arrived, up to the buffer's size, once anything
  // has; 0 bytes is the end of the body. Reads go on into the same buffer while they come
  // fast, so that the hand-over between the threads is paid once per buffer rather than
  // once per TLS record; a slow line hands over what it has after a moment.
  calls_.start([reads = reads_, request = request_.get(), index, size] {
    const ULONGLONG began = GetTickCount64();
    std::uint8_t* buffer = reads->buffers[index].data();
    DWORD filled = 0;
    for (;;) {
      DWORD read = 0;
      if (!WinHttpReadData(request, buffer + filled, size - filled, &read)) {
        // What arrived before the failure is handed over first; the failure comes with
        // the next read.
        const DWORD error = GetLastError();
        reads->ok = filled > 0;
        reads->error = error;
        if (filled > 0) reads->deferred_error = error;
        break;
      }
      filled += read;
      reads->arrived.fetch_add(read, std::memory_order_relaxed);
      reads->ok = true;
      reads->error = 0;
      if (read == 0 || filled == size || GetTickCount64() - began >= kGatherMilliseconds) break;
    }
    reads->read = filled;
  });
}

expected<std::span<const std::uint8_t>, std::uint32_t> HttpResponse::end_read(
    const StopAsked& stop) {
  auto& reads = *reads_;
  if (!reads.pending) return unexpected<std::uint32_t>(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  if (reads.failed_early) {
    reads.failed_early = false;
    reads.pending = false;
    return unexpected<std::uint32_t>(reads.error);
  }
  if (!reads.stopped && !calls_.wait(stop)) {
    // Closing the request ends the read that is still waiting.
    reads.stopped = true;
    request_.reset();
  }
  reads.pending = false;
  if (reads.stopped) return unexpected<std::uint32_t>(ERROR_WINHTTP_OPERATION_CANCELLED);
  if (!reads.ok) return unexpected<std::uint32_t>(reads.error);
  const int index = reads.filling;
  reads.filling ^= 1;
  return std::span<const std::uint8_t>(reads.buffers[index].data(), reads.read);
}

std::uint64_t HttpResponse::bytes_arrived() const {
  return reads_->arrived.load(std::memory_order_relaxed);
}

expected<std::size_t, std::uint32_t> HttpResponse::read_some(std::span<std::uint8_t> buffer,
                                                             const StopAsked& stop) {
  begin_read(buffer.size());
  auto bytes = end_read(stop);
  if (!bytes) return unexpected<std::uint32_t>(bytes.error());
  std::copy(bytes->begin(), bytes->end(), buffer.begin());
  return bytes->size();
}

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
      if (settings.proxy.url.empty()) return refuse("The proxy to use has no URL.");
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
        return refuse("The proxy URL must be http://host:port or host:port: " + settings.proxy.url);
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
  CallThread calls;
  const auto stopped = [](const std::string& at) {
    return refuse("Stopped waiting for " + at + ".");
  };
  std::string current = url;
  for (std::uint32_t hop = 0;; ++hop) {
    if (stop && stop()) return stopped(current);
    const auto parts = parse_https_url(current);
    if (!parts) return refuse("Not an https URL: " + current);
    unique_internet connection(WinHttpConnect(session_.get(), parts->host.c_str(), parts->port, 0));
    if (!connection) return request_failure(current, *parts, GetLastError(), 0);
    unique_internet request(
        WinHttpOpenRequest(connection.get(), L"GET", parts->path_and_query.c_str(), nullptr,
                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!request) return request_failure(current, *parts, GetLastError(), 0);
    // Redirects are followed here, hop by hop, so that each one is judged.
    if (!set_dword(request.get(), WINHTTP_OPTION_DISABLE_FEATURE,
                   WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES)) {
      return refuse(
          "Cannot turn off WinHTTP's own redirects: " + winhttp_error_text(GetLastError()) + ".");
    }
    const auto notes = std::make_shared<SendNotes>();
    const DWORD_PTR context = reinterpret_cast<DWORD_PTR>(notes.get());
    WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, const_cast<DWORD_PTR*>(&context),
                     sizeof(context));
    WinHttpSetStatusCallback(request.get(), note_callback, kNotedCallbacks, 0);
    const std::wstring wide_url = platform::widen(current);
    ProxyChoice proxy;
    if (resolve_proxy_per_url_) {
      // A PAC script or discovery can take long: it too waits on the call thread.
      auto found = std::make_shared<ProxyChoice>();
      calls.start([session = session_.get(), wide_url, found] {
        *found = user_proxy_for(session, wide_url);
      });
      if (!calls.wait(stop)) return stopped(current);
      proxy = *found;
    }
    if (proxy.named) {
      WINHTTP_PROXY_INFO info{};
      info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
      info.lpszProxy = proxy.proxy.data();
      info.lpszProxyBypass = proxy.bypass.empty() ? nullptr : proxy.bypass.data();
      WinHttpSetOption(request.get(), WINHTTP_OPTION_PROXY, &info, sizeof(info));
    }
    for (const auto& line : headers) {
      if (!WinHttpAddRequestHeaders(request.get(), line.c_str(), static_cast<DWORD>(line.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return refuse("Cannot add a request header: " + winhttp_error_text(GetLastError()) + ".");
      }
    }
    DWORD status = 0;
    bool answered_proxy = false;
    bool declined_certificate = false;
    for (int send = 0;; ++send) {
      if (send == kMaxSends) {
        return refuse("Cannot reach " + current + ": it asked for the request again " +
                      std::to_string(kMaxSends) + " times.");
      }
      calls.start([request = request.get(), notes] {
        notes->ok = WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                       WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
                    WinHttpReceiveResponse(request, nullptr);
        notes->error = notes->ok ? 0 : GetLastError();
      });
      if (!calls.wait(stop)) {
        // Closing the request ends whatever it waits for: the name, the connect, the
        // handshake, the proxy or the headers.
        request.reset();
        return stopped(current);
      }
      if (!notes->ok) {
        const DWORD code = notes->error;
        if (code == ERROR_WINHTTP_RESEND_REQUEST) continue;
        if (code == ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED && !declined_certificate) {
          // A host (or a proxy that inspects TLS) that asks for a client certificate
          // without requiring one: go on without, as the system's TLS allows.
          declined_certificate = true;
          WinHttpSetOption(request.get(), WINHTTP_OPTION_CLIENT_CERT_CONTEXT,
                           WINHTTP_NO_CLIENT_CERT_CONTEXT, 0);
          continue;
        }
        if ((code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) && notes->connected) {
          const auto seconds = (settings_.timeouts.receive.count() + 999) / 1000;
          return refuse(current + " did not answer within " + std::to_string(seconds) + " s (" +
                        std::to_string(code) + ").");
        }
        return request_failure(current, *parts, code, notes->certificate_flags);
      }
      DWORD length = sizeof(status);
      if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &length,
                               WINHTTP_NO_HEADER_INDEX)) {
        return request_failure(current, *parts, GetLastError(), notes->certificate_flags);
      }
      if (status != 407) break;
      DWORD offered = 0;
      DWORD first = 0;
      DWORD target = 0;
      const auto& given = settings_.proxy;
      const bool have_credentials = given.user.has_value();
      std::optional<DWORD> scheme;
      if (WinHttpQueryAuthSchemes(request.get(), &offered, &first, &target)) {
        scheme = proxy_scheme(offered, have_credentials);
      }
      if (answered_proxy || !scheme) {
        const std::string why =
            answered_proxy ? "refused the credentials"
            : have_credentials
                ? "asks for credentials (" + scheme_names(offered) + ") that the kit cannot answer"
                : "asks for credentials (" + scheme_names(offered) + ") and none were given";
        return refuse("The proxy for " + current + " " + why + " (407).");
      }
      const std::wstring user = have_credentials ? platform::widen(*given.user) : L"";
      const std::wstring password = platform::widen(given.password.value_or(""));
      // Without given credentials the user's logon answers this proxy's challenge alone:
      // no user name and password for the proxy target. The autologon policy stays
      // WinHTTP's default, so no server on the way and no redirect hop is given the
      // logon by this.
      const bool logon = !have_credentials;
      if (!WinHttpSetCredentials(request.get(), WINHTTP_AUTH_TARGET_PROXY, *scheme,
                                 logon ? nullptr : user.c_str(), logon ? nullptr : password.c_str(),
                                 nullptr)) {
        return refuse("Cannot answer the proxy for " + current + ": " +
                      winhttp_error_text(GetLastError()) + ".");
      }
      answered_proxy = true;
    }
    if (!is_redirect(status)) {
      clear_context(request.get());
      return HttpResponse(current, std::move(connection), std::move(request), status,
                          std::move(calls));
    }
    auto location = query_header(request.get(), WINHTTP_QUERY_LOCATION);
    if (!location) {
      clear_context(request.get());
      return HttpResponse(current, std::move(connection), std::move(request), status,
                          std::move(calls));
    }
    const std::string next = resolve_location(current, platform::narrow_lossy(*location));
    if (!is_https(next)) {
      const bool to_http = next.starts_with("http://");
      return refuse(std::string(to_http ? "Redirect from https to http refused: "
                                        : "Redirect from https to another scheme refused: ") +
                    current + " to " + next + ".");
    }
    if (hop == settings_.max_redirects) {
      return refuse("Too many redirects from " + url + " (more than " +
                    std::to_string(settings_.max_redirects) + ").");
    }
    current = next;
  }
}

}  // namespace korvex::net
