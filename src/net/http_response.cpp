#include "net/http_response.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

#include "platform/text.hpp"

namespace korvex::net {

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

namespace {

// How long reads go on filling one buffer before it is handed over.
constexpr ULONGLONG kGatherMilliseconds = 20;

}  // namespace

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

}  // namespace korvex::net
