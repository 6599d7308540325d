// The download's states, and what each answer of the server leads to. A download is
// fresh (it asks for the whole file) or resuming (it asks for the rest of a partial file
// with Range and If-Range). Only an exact 206 for the rest of the same file is appended;
// anything else the server may answer a resume with starts the file again from its first
// byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvex::net {

enum class DownloadState { fresh, resuming };

// What the answer's status line and headers say.
struct ResponseFacts {
  std::uint32_t status = 0;
  std::optional<std::uint64_t> content_length;
  std::optional<std::string> content_range;
  std::optional<std::string> validator;  // the strong ETag, else Last-Modified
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
// only).
[[nodiscard]] Verdict judge_response(DownloadState state, const ResponseFacts& facts,
                                     std::uint64_t have, std::uint64_t size,
                                     const std::optional<std::string>& validator);

// The validator that If-Range may carry: a strong ETag (a weak one, W/"...", never
// matches there), else the Last-Modified date.
[[nodiscard]] std::optional<std::string> range_validator(
    const std::optional<std::string>& etag, const std::optional<std::string>& last_modified);

}  // namespace korvex::net
