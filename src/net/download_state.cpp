#include "net/download_state.hpp"

#include <algorithm>
#include <iterator>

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

bool is_entity_tag(const std::string& validator) {
  return validator.starts_with("\"") || validator.starts_with("W/");
}

// Whether a 206 is for the file whose `validator` went out in If-Range.
bool same_file(const ResponseFacts& facts, const std::string& validator) {
  if (is_entity_tag(validator)) return facts.etag && *facts.etag == validator;
  return !facts.last_modified || *facts.last_modified == validator;
}

constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<unsigned> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<std::int64_t> http_date_seconds(std::string_view text) {
  // "Sun, 06 Nov 1994 08:49:37 GMT": 29 characters at fixed places.
  constexpr std::string_view kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  if (std::find(std::begin(kDays), std::end(kDays), text.substr(0, 3)) == std::end(kDays)) {
    return std::nullopt;
  }
  const auto month = std::find(std::begin(kMonths), std::end(kMonths), text.substr(8, 3));
  const auto day = digits(text, 5, 2);
  const auto year = digits(text, 12, 4);
  const auto hour = digits(text, 17, 2);
  const auto minute = digits(text, 20, 2);
  const auto second = digits(text, 23, 2);
  if (month == std::end(kMonths) || !day || !year || !hour || !minute || !second || *day < 1 ||
      *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  const auto m = static_cast<unsigned>(month - std::begin(kMonths)) + 1;
  return days_from_civil(*year, m, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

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
      if (!fits || !validator || !same_file(facts, *validator)) return Verdict::restart_request;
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
                                           const std::optional<std::string>& last_modified,
                                           const std::optional<std::string>& date) {
  if (etag && !etag->empty()) {
    if (etag->size() >= 2 && etag->front() == '"' && etag->back() == '"') return etag;
    return std::nullopt;
  }
  if (!last_modified || !date) return std::nullopt;
  // Both come from the origin's clock, so a second between them is enough.
  const auto modified = http_date_seconds(*last_modified);
  const auto now = http_date_seconds(*date);
  if (!modified || !now || *now - *modified < 1) return std::nullopt;
  return last_modified;
}

}  // namespace korvex::net
