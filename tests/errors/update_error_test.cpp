#include "errors/update_error.hpp"

#include <gtest/gtest.h>

namespace korvex {
namespace {

TEST(StatusCodeText, IsTheSnakeCaseWord) {
  EXPECT_EQ(status_code_text(StatusCode::health_failed_rolled_back), "health_failed_rolled_back");
  EXPECT_EQ(status_code_text(StatusCode::installed), "installed");
  EXPECT_EQ(status_code_text(StatusCode::invalid_job), "invalid_job");
}

}  // namespace
}  // namespace korvex
