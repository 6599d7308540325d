#include "net/download_state.hpp"

#include "net/content_range.hpp"

namespace korvex::net {
namespace {

Verdict judge_whole(const ResponseFacts& facts, std::uint64_t size) {
  if (facts.content_length) {
    if (*facts.content_length > size) return Verdict::refuse_too_long;
    if (*facts.content_length < size) return Verdict::refuse_wrong_length;
  }
  return Verdict::take_body;
}

}  // namespace

Verdict judge_response(DownloadState state, const ResponseFacts& facts, std::uint64_t have,
                       std::uint64_t size, const std::optional<std::string>& validator) {
  if (state == DownloadState::fresh) {
    if (facts.status != 200) return Verdict::refuse_status;
    return judge_whole(facts, size);
  }
  switch (facts.status) {
    case 200: {
      // If-Range: the file changed, or the server ignores ranges; either way this is the
      // whole file again.
      const Verdict whole = judge_whole(facts, size);
      return whole == Verdict::take_body ? Verdict::restart_with_body : whole;
    }
    case 206: {
      const auto range =
          facts.content_range ? parse_content_range(*facts.content_range) : std::nullopt;
      const bool fits = range && range->first == have && range->last + 1 == size &&
                        range->complete_length == size;
      const bool same_file = facts.validator && validator && *facts.validator == *validator;
      if (!fits || !same_file) return Verdict::restart_request;
      if (facts.content_length && *facts.content_length != size - have) {
        return Verdict::restart_request;
      }
      return Verdict::take_body;
    }
    case 416: return Verdict::restart_request;
    default: return Verdict::refuse_status;
  }
}

std::optional<std::string> range_validator(const std::optional<std::string>& etag,
                                           const std::optional<std::string>& last_modified) {
  if (etag && etag->size() >= 2 && etag->front() == '"' && etag->back() == '"') return etag;
  if (last_modified && !last_modified->empty()) return last_modified;
  return std::nullopt;
}

}  // namespace korvex::net
