#include "net/download_file.hpp"

#include <windows.h>

#include <array>
#include <deque>
#include <memory>
#include <vector>

#include "net/byte_size_text.hpp"
#include "net/download_state.hpp"
#include "net/fetch_capped.hpp"
#include "net/free_space.hpp"
#include "net/net_error_text.hpp"
#include "net/resume_record.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "verify/check_staged_executable.hpp"
#include "verify/sha256.hpp"

namespace korvex::net {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBufferSize = 256 * 1024;

std::wstring parent_folder(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash + 1);
}

Refusal file_refusal(const std::wstring& path, const platform::IoError& error) {
  return {std::nullopt, "Cannot write " + platform::narrow_lossy(path) + ": " + error.text(),
          RefusalKind::local_disk};
}

// The partial file and the running digest of the bytes in it.
class PartialFile {
 public:
  explicit PartialFile(const DownloadTarget& target)
      : target_(target),
        path_(partial_path(target.final_path)),
        record_path_(resume_record_path(target.final_path)) {}

  // Opens the partial, continuing `record` when it fits the file on the disk: the bytes
  // it counts are read once more into the digest, and anything after them is cut off.
  RefusalOr<void> open(const std::optional<ResumeRecord>& record) {
    auto opened =
        platform::open_file(path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
    if (!opened) return unexpected(file_refusal(path_, opened.error()));
    file_ = std::move(*opened);
    if (record) {
      auto on_disk = platform::file_size(file_.get());
      if (on_disk && *on_disk >= record->bytes && rehash(record->bytes)) {
        validator_ = record->validator;
        return truncate(record->bytes);
      }
    }
    return restart();
  }

  // Back to an empty file and a fresh digest.
  RefusalOr<void> restart() {
    hasher_ = Sha256();
    start_.clear();
    validator_.reset();
    delete_record();
    return truncate(0);
  }

  RefusalOr<void> append(std::span<const std::uint8_t> bytes) {
    if (auto written = platform::write_all(file_.get(), bytes); !written) {
      return unexpected(file_refusal(path_, written.error()));
    }
    hasher_.update(bytes);
    keep_start(bytes);
    have_ += bytes.size();
    return {};
  }

  // Flushes what was written and records it, so that a later call resumes from here. A
  // download without a validator cannot be resumed and records nothing.
  void checkpoint() {
    if (!validator_) return;
    if (!platform::flush(file_.get())) return;
    (void)write_resume_record(record_path_,
                              ResumeRecord{target_.sha256, target_.size, *validator_, have_});
  }

  // The file and its record are gone: what was written is not the release.
  void discard() {
    file_.reset();
    (void)platform::delete_file(path_);
    delete_record();
  }

  // Flushed, closed and renamed to its final name.
  RefusalOr<void> finish() {
    if (auto flushed = platform::flush(file_.get()); !flushed) {
      return unexpected(file_refusal(path_, flushed.error()));
    }
    file_.reset();
    if (auto renamed = platform::rename_replace(path_, target_.final_path); !renamed) {
      return unexpected(file_refusal(target_.final_path, renamed.error()));
    }
    delete_record();
    return {};
  }

  [[nodiscard]] std::uint64_t have() const { return have_; }
  [[nodiscard]] const std::optional<std::string>& validator() const { return validator_; }
  void set_validator(std::optional<std::string> validator) { validator_ = std::move(validator); }
  [[nodiscard]] bool starts_as_executable() const {
    return start_.size() < 2 || (start_[0] == 'M' && start_[1] == 'Z');
  }
  [[nodiscard]] std::string digest() { return sha256_hex(hasher_.finalize()); }

 private:
  // The file's first two bytes, for starts_as_executable.
  void keep_start(std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size() && start_.size() < 2; ++i) start_.push_back(bytes[i]);
  }

  bool rehash(std::uint64_t bytes) {
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(file_.get(), zero, nullptr, FILE_BEGIN)) return false;
    std::vector<std::uint8_t> buffer(kBufferSize);
    std::uint64_t left = bytes;
    while (left > 0) {
      const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      if (!platform::read_exact(file_.get(), std::span(buffer.data(), chunk))) return false;
      hasher_.update(std::span(buffer.data(), chunk));
      keep_start(std::span(buffer.data(), chunk));
      left -= chunk;
    }
    have_ = bytes;
    return true;
  }

  RefusalOr<void> truncate(std::uint64_t bytes) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(bytes);
    if (!SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN) || !SetEndOfFile(file_.get())) {
      return unexpected(file_refusal(path_, platform::IoError::last()));
    }
    have_ = bytes;
    return {};
  }

  void delete_record() { (void)platform::delete_file(record_path_); }

  const DownloadTarget& target_;
  std::wstring path_;
  std::wstring record_path_;
  platform::unique_file file_;
  Sha256 hasher_;
  std::vector<std::uint8_t> start_;
  std::optional<std::string> validator_;
  std::uint64_t have_ = 0;
};

ResponseFacts facts_of(const HttpResponse& response) {
  ResponseFacts facts;
  facts.status = response.status();
  facts.content_length = response.content_length();
  facts.content_range = response.header(WINHTTP_QUERY_CONTENT_RANGE);
  facts.etag = response.header(WINHTTP_QUERY_ETAG);
  facts.last_modified = response.header(WINHTTP_QUERY_LAST_MODIFIED);
  facts.date = response.header(WINHTTP_QUERY_DATE);
  return facts;
}

std::string stopped_at(const DownloadTarget& target, std::uint64_t have) {
  return "The download of " + target.url + " stopped at " + byte_size_text(have) + " of " +
         byte_size_text(target.size);
}

Refusal too_long(const DownloadTarget& target) {
  return {std::nullopt,
          "The server at " + target.url + " sent more than the signed " +
              std::to_string(target.size) + " bytes.",
          RefusalKind::server_answer};
}

Refusal wrong_length(const DownloadTarget& target, const HttpResponse& response) {
  const auto type = response.header(WINHTTP_QUERY_CONTENT_TYPE).value_or("");
  std::string message = "The server at " + target.url + " answered with " +
                        std::to_string(response.content_length().value_or(0)) +
                        " bytes, not the signed " + std::to_string(target.size);
  if (type.find("text/html") != std::string::npos) {
    message += ": a web page (" + type + "), perhaps a network's sign-in page";
  }
  return {std::nullopt, message + ".", RefusalKind::server_answer};
}

// Whether the download has kept up the minimum rate: the bytes received over the last
// `window`, judged once the transfer has run that long. Samples are kept a quarter
// second apart at most, so their number is bounded by the window.
class RateWatch {
 public:
  RateWatch(const MinimumRate& minimum, Clock::time_point start, std::uint64_t bytes)
      : minimum_(minimum), start_(start) {
    samples_.push_back({start, bytes});
  }

  void note(Clock::time_point now, std::uint64_t bytes) {
    if (now - samples_.back().at >= std::chrono::milliseconds(250)) {
      samples_.push_back({now, bytes});
    } else {
      samples_.back().bytes = bytes;
    }
    // Keep the newest sample at or before the window's start, and everything after it.
    while (samples_.size() > 1 && samples_[1].at <= now - minimum_.window) samples_.pop_front();
  }

  [[nodiscard]] bool too_slow(Clock::time_point now, std::uint64_t bytes) const {
    if (minimum_.bytes_per_second == 0 || minimum_.window.count() <= 0) return false;
    if (now - start_ < minimum_.window) return false;
    const auto cutoff = now - minimum_.window;
    std::uint64_t base = samples_.front().bytes;
    for (const auto& sample : samples_) {
      if (sample.at > cutoff) break;
      base = sample.bytes;
    }
    const double wanted = static_cast<double>(minimum_.bytes_per_second) *
                          std::chrono::duration<double>(minimum_.window).count();
    return static_cast<double>(bytes - base) < wanted;
  }

 private:
  struct Sample {
    Clock::time_point at;
    std::uint64_t bytes = 0;
  };
  MinimumRate minimum_;
  Clock::time_point start_;
  std::deque<Sample> samples_;
};

std::string cancelled_line(const DownloadTarget& target, std::uint64_t have) {
  return "The download of " + target.url + " was cancelled at " + byte_size_text(have) + " of " +
         byte_size_text(target.size) + "; the next call resumes it.";
}

std::string too_slow_line(const DownloadTarget& target, std::uint64_t have,
                          const MinimumRate& minimum) {
  const auto seconds = (minimum.window.count() + 999) / 1000;
  return stopped_at(target, have) + ": fewer than " + byte_size_text(minimum.bytes_per_second) +
         "/s over " + std::to_string(seconds) + " s; the next call resumes it.";
}

// The body of an accepted answer, appended to the partial file. The next read is always
// pending while the bytes of the last one are written and hashed, so the kit's own work
// stays off the network's path; two buffers are all it takes.
RefusalOr<void> transfer(HttpResponse& response, PartialFile& partial, const DownloadTarget& target,
                         const DownloadControl& control, const MinimumRate& minimum) {
  const auto started = Clock::now();
  const std::uint64_t started_at = partial.have();
  // Bytes that arrived; the partial file holds them all but the last read's, which are
  // written while the next read waits.
  std::uint64_t received = partial.have();
  auto last_report = started;
  std::uint64_t reported_at = received;
  std::uint64_t checkpoint_at = received;
  auto checkpointed = started;
  RateWatch rate(minimum, started, received);
  const auto cancelled = [&] { return control.cancelled && control.cancelled(); };
  // Bytes that a pending read already holds count for the rate.
  const auto arrived = [&] { return started_at + response.bytes_arrived(); };
  const StopAsked stop = [&] { return cancelled() || rate.too_slow(Clock::now(), arrived()); };
  const auto report = [&](bool force) {
    const auto now = Clock::now();
    if (!control.progress) return;
    if (!force && received - reported_at < control.progress_bytes &&
        now - last_report < control.progress_interval) {
      return;
    }
    const double seconds = std::chrono::duration<double>(now - started).count();
    control.progress({received, target.size,
                      seconds > 0 ? static_cast<double>(received - started_at) / seconds : 0});
    last_report = now;
    reported_at = received;
  };
  // Never past the next progress report, and at most one byte past the signed size:
  // that byte is enough to refuse a longer body.
  const auto next_read = [&] {
    std::uint64_t wanted = kBufferSize;
    if (control.progress) {
      wanted = std::min<std::uint64_t>(
          wanted, std::max<std::uint64_t>(1, reported_at + control.progress_bytes - received));
    }
    wanted = std::min<std::uint64_t>(wanted, target.size - received + 1);
    response.begin_read(static_cast<std::size_t>(wanted));
  };
  // A cancel is the caller's; anything else that stops the transfer is the connection's.
  const auto stopped = [&](std::string line, RefusalKind kind = RefusalKind::connection) {
    partial.checkpoint();
    return refuse(std::move(line), kind);
  };
  report(true);
  if (cancelled()) return stopped(cancelled_line(target, partial.have()), RefusalKind::unnamed);
  next_read();
  for (;;) {
    auto read = response.end_read(stop);
    if (!read) {
      if (cancelled()) return stopped(cancelled_line(target, partial.have()), RefusalKind::unnamed);
      if (rate.too_slow(Clock::now(), arrived())) {
        return stopped(too_slow_line(target, partial.have(), minimum));
      }
      return stopped(stopped_at(target, partial.have()) + ": " + winhttp_error_text(read.error()) +
                     "; the next call resumes it.");
    }
    const std::span<const std::uint8_t> bytes = *read;
    if (bytes.empty()) break;
    if (received + bytes.size() > target.size) {
      partial.discard();
      return unexpected(too_long(target));
    }
    received += bytes.size();
    rate.note(Clock::now(), received);
    report(false);
    if (cancelled()) {
      KORVEX_TRY(partial.append(bytes));
      return stopped(cancelled_line(target, partial.have()), RefusalKind::unnamed);
    }
    next_read();
    KORVEX_TRY(partial.append(bytes));
    if (!partial.starts_as_executable()) {
      partial.discard();
      return refuse(UpdateError{StatusCode::artifact_mismatch, kNotExecutableText});
    }
    if (partial.have() - checkpoint_at >= control.checkpoint_bytes ||
        (partial.have() > checkpoint_at &&
         Clock::now() - checkpointed >= control.checkpoint_interval)) {
      partial.checkpoint();
      checkpoint_at = partial.have();
      checkpointed = Clock::now();
    }
  }
  report(true);
  if (partial.have() < target.size) {
    partial.checkpoint();
    return refuse(stopped_at(target, partial.have()) + "; the next call resumes it.",
                  RefusalKind::connection);
  }
  return {};
}

}  // namespace

std::wstring partial_path(const std::wstring& final_path) { return final_path + L".partial"; }
std::wstring resume_record_path(const std::wstring& final_path) {
  return final_path + L".partial.resume";
}

RefusalOr<void> download_file(HttpClient& client, const DownloadTarget& target,
                              const DownloadControl& control) {
  Manifest release;
  release.size = target.size;
  release.sha256 = target.sha256;
  if (platform::exists(target.final_path)) {
    if (check_staged_executable(target.final_path, release)) return {};
    (void)platform::delete_file(target.final_path);
  }
  auto record = read_resume_record(resume_record_path(target.final_path));
  std::uint64_t resumable = 0;
  if (record && record->sha256 == target.sha256 && record->size == target.size &&
      record->bytes < target.size) {
    resumable = record->bytes;
  } else {
    record.reset();
  }
  KORVEX_TRY(check_free_space(parent_folder(target.final_path), target.size - resumable));
  PartialFile partial(target);
  KORVEX_TRY(partial.open(record));
  DownloadState state = partial.have() > 0 ? DownloadState::resuming : DownloadState::fresh;
  // A resume may start over once, with a fresh request. judge_response never asks a fresh
  // request to start over, so the second pass ends in one of the returns below, and the
  // refusal after the loop is only a guard.
  for (int request = 0; request < 2; ++request) {
    std::vector<std::wstring> headers;
    if (state == DownloadState::resuming) {
      headers.push_back(L"Range: bytes=" + std::to_wstring(partial.have()) + L"-");
      headers.push_back(L"If-Range: " + platform::widen(*partial.validator()));
    }
    auto response = client.get(target.url, headers, control.cancelled);
    if (!response) {
      // Nothing arrived: a partial stays as it was, to be resumed.
      if (state == DownloadState::fresh) partial.discard();
      if (control.cancelled && control.cancelled()) {
        return refuse(cancelled_line(target, partial.have()));
      }
      return unexpected(std::move(response).error());
    }
    const ResponseFacts facts = facts_of(*response);
    switch (judge_response(state, facts, partial.have(), target.size, partial.validator())) {
      case Verdict::take_body: break;
      case Verdict::restart_with_body:
        KORVEX_TRY(partial.restart());
        state = DownloadState::fresh;
        break;
      case Verdict::restart_request:
        KORVEX_TRY(partial.restart());
        state = DownloadState::fresh;
        continue;
      case Verdict::refuse_status:
        if (partial.have() == 0) partial.discard();
        return unexpected(status_refusal(*response));
      case Verdict::refuse_too_long: partial.discard(); return unexpected(too_long(target));
      case Verdict::refuse_wrong_length:
        partial.discard();
        return unexpected(wrong_length(target, *response));
    }
    if (state == DownloadState::fresh) partial.set_validator(range_validator(facts));
    partial.checkpoint();
    KORVEX_TRY(transfer(*response, partial, target, control, client.settings().minimum_rate));
    if (partial.digest() != target.sha256) {
      partial.discard();
      return refuse(UpdateError{StatusCode::artifact_mismatch, kDigestMismatchText});
    }
    KORVEX_TRY(partial.finish());
    return {};
  }
  partial.discard();
  return refuse("The download of " + target.url +
                    " could not be resumed, and the server did not send the whole file.",
                RefusalKind::server_answer);
}

}  // namespace korvex::net
