// expected and unexpected: a small equivalent of C++23's std::expected with the parts that
// this project uses. Every build uses this one, GCC, Clang and MSVC alike, so that what the
// Clang build and the fuzzers exercise is what ships: libstdc++ 12 hides its <expected> from
// compilers that do not report the final concepts support (__cpp_concepts >= 202002L), and
// Clang 16 reports 201907L.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace korvex {

template <class E>
class [[nodiscard]] unexpected {
 public:
  template <class G = E>
    requires(!std::is_same_v<std::remove_cvref_t<G>, unexpected> && std::is_constructible_v<E, G>)
  constexpr explicit unexpected(G&& error) : error_(std::forward<G>(error)) {}

  constexpr E&& error() && noexcept { return std::move(error_); }

 private:
  E error_;
};

template <class E>
unexpected(E) -> unexpected<E>;

template <class T>
struct is_unexpected : std::false_type {};
template <class E>
struct is_unexpected<unexpected<E> > : std::true_type {};

template <class T, class E>
class [[nodiscard]] expected {
 public:
  template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, expected> &&
             !is_unexpected<std::remove_cvref_t<U> >::value && std::is_constructible_v<T, U>)
  constexpr expected(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}

  template <class G>
    requires std::is_constructible_v<E, G>
  constexpr expected(unexpected<G>&& error)
      : state_(std::in_place_index<1>, std::move(error).error()) {}

  constexpr bool has_value() const noexcept { return state_.index() == 0; }
  constexpr explicit operator bool() const noexcept { return has_value(); }

  constexpr T& operator*() & noexcept { return std::get<0>(state_); }
  constexpr const T& operator*() const& noexcept { return std::get<0>(state_); }
  constexpr T&& operator*() && noexcept { return std::get<0>(std::move(state_)); }
  constexpr T* operator->() noexcept { return &std::get<0>(state_); }
  constexpr const T* operator->() const noexcept { return &std::get<0>(state_); }

  constexpr E& error() & noexcept { return std::get<1>(state_); }
  constexpr const E& error() const& noexcept { return std::get<1>(state_); }
  constexpr E&& error() && noexcept { return std::get<1>(std::move(state_)); }

  template <class U>
  constexpr T value_or(U&& fallback) const& {
    return has_value() ? **this : static_cast<T>(std::forward<U>(fallback));
  }

  friend constexpr bool operator==(const expected& a, const expected& b) {
    return a.state_ == b.state_;
  }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] expected<void, E> {
 public:
  constexpr expected() noexcept = default;

  template <class G>
    requires std::is_constructible_v<E, G>
  constexpr expected(unexpected<G>&& error) : error_(std::in_place, std::move(error).error()) {}

  constexpr bool has_value() const noexcept { return !error_.has_value(); }
  constexpr explicit operator bool() const noexcept { return has_value(); }

  constexpr E& error() & noexcept { return *error_; }
  constexpr const E& error() const& noexcept { return *error_; }
  constexpr E&& error() && noexcept { return std::move(*error_); }

  friend constexpr bool operator==(const expected& a, const expected& b) {
    return a.error_ == b.error_;
  }

 private:
  std::optional<E> error_;
};

// The words of an error, as a context that passes it on puts them after its own: its text
// (a system error, a decoder's error), its message (an update error, a refusal), or the
// error itself where it is a text.
template <class E>
[[nodiscard]] std::string error_words(const E& error) {
  if constexpr (requires { error.text(); }) {
    return error.text();
  } else if constexpr (requires { error.message; }) {
    return error.message;
  } else {
    return std::string(error);
  }
}

}  // namespace korvex

// Passing an error on in one line, as Chromium's RETURN_IF_ERROR and ASSIGN_OR_RETURN do.
// The enclosing function returns an expected whose error type is constructible from the
// error of `expr` (an UpdateError passes on as a Refusal, for instance).
//
//   KORVEX_TRY(check_something());               // returns its error, if any
//   KORVEX_TRY_ASSIGN(auto file, open_file(...)); // or declares the value
//   KORVEX_TRY_ASSIGN(existing, read_it());       // or assigns it
//
// The _WITH forms pass on what `context(error)` makes of the error instead, as Chromium's
// RETURN_IF_ERROR(expr).With(...) does; `context` is evaluated only on failure:
//
//   KORVEX_TRY_WITH(write_it(path), refuse_with("cannot write " + shown(path) + ": "));
//   KORVEX_TRY_ASSIGN_WITH(auto file, open_file(...), fail_with(StatusCode::artifact_unavailable));
#define KORVEX_TRY(expr)                                                         \
  do {                                                                           \
    if (auto&& korvex_try_result = (expr); !korvex_try_result) {                 \
      return ::korvex::unexpected(                                               \
          std::forward<decltype(korvex_try_result)>(korvex_try_result).error()); \
    }                                                                            \
  } while (false)

#define KORVEX_TRY_CONCAT_INNER(a, b) a##b
#define KORVEX_TRY_CONCAT(a, b) KORVEX_TRY_CONCAT_INNER(a, b)
#define KORVEX_TRY_ASSIGN(lhs, expr) \
  KORVEX_TRY_ASSIGN_IMPL(KORVEX_TRY_CONCAT(korvex_try_value_, __LINE__), lhs, expr)
#define KORVEX_TRY_ASSIGN_IMPL(temporary, lhs, expr)                         \
  auto temporary = (expr);                                                   \
  if (!temporary) return ::korvex::unexpected(std::move(temporary).error()); \
  lhs = std::move(*temporary)

#define KORVEX_TRY_WITH(expr, context)                                                      \
  do {                                                                                      \
    if (auto&& korvex_try_result = (expr); !korvex_try_result) {                            \
      return ::korvex::unexpected(                                                          \
          (context)(std::forward<decltype(korvex_try_result)>(korvex_try_result).error())); \
    }                                                                                       \
  } while (false)

#define KORVEX_TRY_ASSIGN_WITH(lhs, expr, context) \
  KORVEX_TRY_ASSIGN_WITH_IMPL(KORVEX_TRY_CONCAT(korvex_try_value_, __LINE__), lhs, expr, context)
#define KORVEX_TRY_ASSIGN_WITH_IMPL(temporary, lhs, expr, context)                      \
  auto temporary = (expr);                                                              \
  if (!temporary) return ::korvex::unexpected((context)(std::move(temporary).error())); \
  lhs = std::move(*temporary)
