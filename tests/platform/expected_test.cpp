// The project's expected, which every build uses, over value and error types of the kinds
// the code returns: a value and an error of one type, move-only values, views, and void.
#include "platform/expected.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvex {
namespace {

// A value that can be moved but not copied, as an owned handle is.
struct Token {
  int n = 0;
  explicit Token(int number) : n(number) {}
  Token(Token&&) = default;
  Token& operator=(Token&&) = default;
  Token(const Token&) = delete;
  Token& operator=(const Token&) = delete;
  friend bool operator==(const Token&, const Token&) = default;
};

struct Failure {
  int code = 0;
  friend bool operator==(const Failure&, const Failure&) = default;
};

// Distinct samples of each type: make<X>(1) and make<X>(2) differ.
template <class X>
X make(int n);
template <>
int make<int>(int n) {
  return 40 + n;
}
template <>
std::string make<std::string>(int n) {
  return "text " + std::to_string(n);
}
template <>
std::vector<std::uint8_t> make<std::vector<std::uint8_t>>(int n) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(n), 0xA5);
}
template <>
std::string_view make<std::string_view>(int n) {
  return n == 1 ? "one" : "two";
}
template <>
Token make<Token>(int n) {
  return Token(n);
}
template <>
Failure make<Failure>(int n) {
  return Failure{n};
}

template <class T, class E>
struct Case {
  using Value = T;
  using Error = E;
  using Result = expected<T, E>;

  static Result success(int n) {
    if constexpr (std::is_void_v<T>) {
      (void)n;
      return Result();
    } else {
      return Result(make<T>(n));
    }
  }
  static Result failure(int n) { return Result(unexpected(make<E>(n))); }
};

template <class C>
class ExpectedTest : public testing::Test {};

using Cases = testing::Types<Case<int, std::string>, Case<std::string, std::string>,
                             Case<std::vector<std::uint8_t>, std::string_view>,
                             Case<Token, Failure>, Case<void, std::string>, Case<void, Failure>>;
TYPED_TEST_SUITE(ExpectedTest, Cases);

TYPED_TEST(ExpectedTest, HoldsAValue) {
  using T = typename TypeParam::Value;
  auto result = TypeParam::success(1);
  EXPECT_TRUE(result.has_value());
  EXPECT_TRUE(static_cast<bool>(result));
  if constexpr (!std::is_void_v<T>) {
    EXPECT_TRUE(*result == make<T>(1));
    EXPECT_TRUE(*std::as_const(result) == make<T>(1));
    EXPECT_EQ(result.operator->(), &*result);
    EXPECT_EQ(std::as_const(result).operator->(), &*result);
    if constexpr (std::is_copy_constructible_v<T>) {
      EXPECT_TRUE(std::as_const(result).value_or(make<T>(2)) == make<T>(1));
    }
    const T moved = *std::move(result);
    EXPECT_TRUE(moved == make<T>(1));
  }
}

TYPED_TEST(ExpectedTest, HoldsAnError) {
  using T = typename TypeParam::Value;
  using E = typename TypeParam::Error;
  auto result = TypeParam::failure(1);
  EXPECT_FALSE(result.has_value());
  EXPECT_FALSE(static_cast<bool>(result));
  EXPECT_TRUE(result.error() == make<E>(1));
  EXPECT_TRUE(std::as_const(result).error() == make<E>(1));
  if constexpr (!std::is_void_v<T> && std::is_copy_constructible_v<T>) {
    EXPECT_TRUE(std::as_const(result).value_or(make<T>(2)) == make<T>(2));
  }
  const E moved = std::move(result).error();
  EXPECT_TRUE(moved == make<E>(1));
}

TYPED_TEST(ExpectedTest, ComparesWhichItHoldsAndWhat) {
  using R = typename TypeParam::Result;
  constexpr auto success = TypeParam::success;
  constexpr auto failure = TypeParam::failure;
  // Every success of void is the same.
  constexpr bool kVoid = std::is_void_v<typename TypeParam::Value>;
  struct Row {
    const char* name;
    R a;
    R b;
    bool equal;
  };
  const Row rows[] = {
      {"same value", success(1), success(1), true},
      {"other value", success(1), success(2), kVoid},
      {"value and error", success(1), failure(1), false},
      {"error and value", failure(1), success(1), false},
      {"same error", failure(1), failure(1), true},
      {"other error", failure(1), failure(2), false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.a == row.b, row.equal) << row.name;
    EXPECT_EQ(row.a != row.b, !row.equal) << row.name;
  }
}

TYPED_TEST(ExpectedTest, AssignmentReplacesWhatItHolds) {
  auto result = TypeParam::success(1);
  result = TypeParam::failure(2);
  EXPECT_TRUE(result == TypeParam::failure(2));
  result = TypeParam::success(2);
  EXPECT_TRUE(result == TypeParam::success(2));
}

}  // namespace
}  // namespace korvex
