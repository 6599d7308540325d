// What a partial download keeps beside it so that the next call, even in another
// process, can go on from where it stopped: which release it is, the server's validator
// for If-Range, and how many of its bytes are known to be on the disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "errors/refusal.hpp"

namespace korvex::net {

struct ResumeRecord {
  std::string sha256;  // of the release: a partial of another release is not resumed
  std::uint64_t size = 0;
  std::string validator;    // ETag or Last-Modified, as the server sent it
  std::uint64_t bytes = 0;  // flushed to the partial file before this record was written

  friend bool operator==(const ResumeRecord&, const ResumeRecord&) = default;
};

[[nodiscard]] std::string resume_record_text(const ResumeRecord& record);
// Nothing for a text that is not a record as resume_record_text writes it.
[[nodiscard]] std::optional<ResumeRecord> parse_resume_record(std::string_view text);

// The record at `path`; nothing when it is missing or damaged (the partial then starts
// again).
[[nodiscard]] std::optional<ResumeRecord> read_resume_record(const std::wstring& path);
// Written through a temporary file renamed into place, so that a kill leaves the old
// record or the new one.
[[nodiscard]] RefusalOr<void> write_resume_record(const std::wstring& path,
                                                  const ResumeRecord& record);

}  // namespace korvex::net
