// The download's states, and what each answer of the server leads to. A download is
// fresh (it asks for the whole file) or resuming (it asks for the rest of a partial file
// with Range and If-Range). Only an exact 206 for the rest of the same file is appended;
// anything else the server may answer a resume with starts the file again from its first
// byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvex::net {

enum class DownloadState { fresh, resuming };

// What the answer's status line and headers say.
struct ResponseFacts {
  std::uint32_t status = 0;
  std::optional<std::uint64_t> content_length;
  std::optional<std::string> content_range;
  std::optional<std::string> etag = std::nullopt;  // as sent, weak ones with their "W/"
  std::optional<std::string> last_modified = std::nullopt;
  std::optional<std::string> date = std::nullopt;  // the server's; it can make a date strong
};

enum class Verdict {
  take_body,           // write the body from byte `have` on
  restart_with_body,   // the body is the whole file: truncate and write it from byte 0
  restart_request,     // truncate and ask again for the whole file
  refuse_status,       // an answer that is no download at all (404, 500 ...)
  refuse_too_long,     // the body is declared longer than the signed size allows
  refuse_wrong_length  // the body is declared shorter than the file
};

// `have` bytes of `size` are on disk; `validator` is the one recorded with them (resuming
// only). A 206 must repeat an entity tag that was sent in If-Range, as a server has to;
// it need not repeat a Last-Modified date, but may not name another one.
[[nodiscard]] Verdict judge_response(DownloadState state, const ResponseFacts& facts,
                                     std::uint64_t have, std::uint64_t size,
                                     const std::optional<std::string>& validator);

// The validator that If-Range may carry: a strong ETag; never a date when the answer had
// any entity tag (a weak one matches nothing there, and the date may be weak too); else
// the Last-Modified date, only when it is strong, that is at least one second before the
// server's own Date. Dates are read in the IMF-fixdate form that servers send; any other
// form is taken as weak.
[[nodiscard]] std::optional<std::string> range_validator(
    const std::optional<std::string>& etag, const std::optional<std::string>& last_modified,
    const std::optional<std::string>& date);
[[nodiscard]] inline std::optional<std::string> range_validator(const ResponseFacts& facts) {
  return range_validator(facts.etag, facts.last_modified, facts.date);
}

// Seconds since 1970 of an IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"); nothing for
// any other text.
[[nodiscard]] std::optional<std::int64_t> http_date_seconds(std::string_view text);

}  // namespace korvex::net
