// The answer to one GET, after its redirects: the status line and headers, and the body
// to be read on the request's call thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "net/call_thread.hpp"
#include "net/internet_handle.hpp"
#include "platform/expected.hpp"

namespace korvex::net {

// The answer's status line and headers, and its body to be read.
class HttpResponse {
 public:
  struct Reads;  // the body's buffers, shared with the call thread

  HttpResponse(std::string url, unique_internet connection, unique_internet request,
               std::uint32_t status, CallThread calls);

  [[nodiscard]] const std::string& url() const { return url_; }  // after the redirects
  [[nodiscard]] std::uint32_t status() const { return status_; }
  // "404 Not Found": the status and the server's reason phrase, if it sent one.
  [[nodiscard]] std::string status_text() const;
  // A header by WinHTTP's query number (WINHTTP_QUERY_ETAG ...), as Latin-1 bytes are.
  [[nodiscard]] std::optional<std::string> header(DWORD query) const;
  [[nodiscard]] std::optional<std::uint64_t> content_length() const;

  // Up to buffer.size() bytes of the body; 0 at its end. On failure the WinHTTP or
  // Winsock error number; ERROR_WINHTTP_OPERATION_CANCELLED when `stop` said so first.
  [[nodiscard]] expected<std::size_t, std::uint32_t> read_some(std::span<std::uint8_t> buffer,
                                                               const StopAsked& stop = {});

  // The same in two steps, so that the caller can work while the read is pending: start
  // reading up to `wanted` bytes, then take them. The bytes stay valid until the next
  // end_read. A stopped read closes the request: every later read fails.
  void begin_read(std::size_t wanted);
  [[nodiscard]] expected<std::span<const std::uint8_t>, std::uint32_t> end_read(
      const StopAsked& stop);
  // The body's bytes that arrived so far, those of a read still pending too; safe to ask
  // while one is.
  [[nodiscard]] std::uint64_t bytes_arrived() const;

 private:
  std::string url_;
  unique_internet connection_;
  unique_internet request_;  // closed before its connection
  std::uint32_t status_ = 0;
  CallThread calls_;
  std::shared_ptr<Reads> reads_;
};

// A header of `request` by WinHTTP's query number, as WinHTTP gives it; nothing when the
// answer has none.
[[nodiscard]] std::optional<std::wstring> query_header(HINTERNET request, DWORD query);

}  // namespace korvex::net
