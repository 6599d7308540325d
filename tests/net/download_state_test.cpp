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

TEST(DownloadState, IfRangeCarriesAStrongETagOrElseTheDate) {
  const std::optional<std::string> date = "Mon, 21 Dec 2026 10:00:00 GMT";
  EXPECT_EQ(range_validator("\"abc\"", date), "\"abc\"");
  EXPECT_EQ(range_validator("W/\"abc\"", date), date);
  EXPECT_EQ(range_validator(std::nullopt, date), date);
  EXPECT_EQ(range_validator("W/\"abc\"", std::nullopt), std::nullopt);
  EXPECT_EQ(range_validator(std::nullopt, ""), std::nullopt);
}

}  // namespace
}  // namespace korvex::net
