// What each answer of the server leads to, fresh and resuming: only an exact 206 for the
// rest of the same file is appended.
#include "net/download_state.hpp"

#include <gtest/gtest.h>

namespace korvex::net {
namespace {

constexpr std::uint64_t kSize = 1000;
constexpr std::uint64_t kHave = 400;
const std::optional<std::string> kValidator = "\"abc\"";

TEST(DownloadState, AFreshDownloadTakesAWholeBodyOfTheSignedSizeOnly) {
  struct Case {
    const char* name;
    ResponseFacts facts;
    Verdict verdict;
  };
  const Case cases[] = {
      {"ok_with_length", {200, kSize, std::nullopt, kValidator}, Verdict::take_body},
      {"ok_without_length", {200, std::nullopt, std::nullopt, std::nullopt}, Verdict::take_body},
      {"longer", {200, kSize + 1, std::nullopt, kValidator}, Verdict::refuse_too_long},
      {"shorter", {200, 300, std::nullopt, kValidator}, Verdict::refuse_wrong_length},
      {"partial_content_unasked",
       {206, 600, "bytes 400-999/1000", kValidator},
       Verdict::refuse_status},
      {"not_found", {404, 10, std::nullopt, std::nullopt}, Verdict::refuse_status},
      {"range_not_satisfiable", {416, 0, "bytes */1000", std::nullopt}, Verdict::refuse_status},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judge_response(DownloadState::fresh, c.facts, 0, kSize, std::nullopt), c.verdict);
  }
}

TEST(DownloadState, AResumeAppendsOnlyTheExactRestOfTheSameFile) {
  struct Case {
    const char* name;
    ResponseFacts facts;
    Verdict verdict;
  };
  const Case cases[] = {
      {"exact_rest", {206, kSize - kHave, "bytes 400-999/1000", kValidator}, Verdict::take_body},
      {"exact_rest_without_length",
       {206, std::nullopt, "bytes 400-999/1000", kValidator},
       Verdict::take_body},
      {"starts_elsewhere", {206, 1000, "bytes 0-999/1000", kValidator}, Verdict::restart_request},
      {"ends_early", {206, 100, "bytes 400-499/1000", kValidator}, Verdict::restart_request},
      {"another_total", {206, 600, "bytes 400-999/2000", kValidator}, Verdict::restart_request},
      {"unknown_total", {206, 600, "bytes 400-999/*", kValidator}, Verdict::restart_request},
      {"no_content_range", {206, 600, std::nullopt, kValidator}, Verdict::restart_request},
      {"length_disagrees", {206, 601, "bytes 400-999/1000", kValidator}, Verdict::restart_request},
      {"changed_validator", {206, 600, "bytes 400-999/1000", "\"new\""}, Verdict::restart_request},
      {"no_validator", {206, 600, "bytes 400-999/1000", std::nullopt}, Verdict::restart_request},
      {"whole_file_instead", {200, kSize, std::nullopt, "\"new\""}, Verdict::restart_with_body},
      {"whole_file_too_long", {200, kSize + 1, std::nullopt, kValidator}, Verdict::refuse_too_long},
      {"range_not_satisfiable", {416, 0, "bytes */1000", std::nullopt}, Verdict::restart_request},
      {"server_error", {500, 10, std::nullopt, std::nullopt}, Verdict::refuse_status},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judge_response(DownloadState::resuming, c.facts, kHave, kSize, kValidator),
              c.verdict);
  }
}

TEST(DownloadState, AResumeByDateNeedNotRepeatTheDateButMayNotNameAnother) {
  const std::string modified = "Mon, 21 Dec 2026 10:00:00 GMT";
  ResponseFacts rest{206, kSize - kHave, "bytes 400-999/1000", std::nullopt};
  EXPECT_EQ(judge_response(DownloadState::resuming, rest, kHave, kSize, modified),
            Verdict::take_body);
  rest.last_modified = modified;
  EXPECT_EQ(judge_response(DownloadState::resuming, rest, kHave, kSize, modified),
            Verdict::take_body);
  rest.last_modified = "Tue, 22 Dec 2026 10:00:00 GMT";
  EXPECT_EQ(judge_response(DownloadState::resuming, rest, kHave, kSize, modified),
            Verdict::restart_request);
  // An entity tag sent in If-Range must come back; a date does not stand in for it.
  ResponseFacts dated{206, kSize - kHave, "bytes 400-999/1000", std::nullopt, modified};
  EXPECT_EQ(judge_response(DownloadState::resuming, dated, kHave, kSize, kValidator),
            Verdict::restart_request);
}

TEST(DownloadState, IfRangeCarriesAStrongETagOrElseAStrongDate) {
  const std::optional<std::string> modified = "Mon, 21 Dec 2026 10:00:00 GMT";
  const std::optional<std::string> later = "Mon, 21 Dec 2026 10:00:01 GMT";
  const std::optional<std::string> none;
  struct Case {
    const char* name;
    std::optional<std::string> etag, last_modified, date, validator;
  };
  const Case cases[] = {
      {"strong_etag", "\"abc\"", modified, later, "\"abc\""},
      {"strong_etag_alone", "\"abc\"", none, none, "\"abc\""},
      // Never a date when the answer had an entity tag, even a weak one.
      {"weak_etag", "W/\"abc\"", modified, later, none},
      {"weak_etag_alone", "W/\"abc\"", none, none, none},
      {"date_a_second_before_the_servers", none, modified, later, modified},
      {"date_a_day_before", none, modified, "Tue, 22 Dec 2026 10:00:00 GMT", modified},
      // Changed within the second the server sent it: weak.
      {"date_in_the_same_second", none, modified, modified, none},
      {"date_after_the_servers", none, later, modified, none},
      {"no_server_date", none, modified, none, none},
      {"obsolete_date_form", none, "Monday, 21-Dec-26 10:00:00 GMT", later, none},
      {"empty_date", none, "", later, none},
      {"nothing", none, none, later, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(range_validator(c.etag, c.last_modified, c.date), c.validator);
  }
}

TEST(DownloadState, ReadsImfFixdatesOnly) {
  EXPECT_EQ(http_date_seconds("Thu, 01 Jan 1970 00:00:00 GMT"), 0);
  EXPECT_EQ(http_date_seconds("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(http_date_seconds("Tue, 29 Feb 2028 23:59:59 GMT"), 1835481599);
  for (const char* text : {"Sun, 06 Nov 1994 08:49:37 UTC", "Sun Nov  6 08:49:37 1994",
                           "Sunday, 06-Nov-94 08:49:37 GMT", "Sun, 06 Nov 1994 24:49:37 GMT",
                           "Sun, 6 Nov 1994 08:49:37 GMT", "Xyz, 06 Nov 1994 08:49:37 GMT"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(http_date_seconds(text), std::nullopt);
  }
}

}  // namespace
}  // namespace korvex::net
