// expected and unexpected: the standard ones where the library offers them, else a small
// equivalent with the same interface for the parts this project uses (libstdc++ 12 hides
// its <expected> from compilers without the final concepts support, such as Clang 16).
#pragma once

#include <version>

#if defined(__cpp_lib_expected) && __cpp_lib_expected >= 202202L

#include <expected>

namespace korvex {
using std::expected;
using std::unexpected;
}  // namespace korvex

#else

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace korvex {

template <class E>
class unexpected {
 public:
  template <class G = E>
    requires(!std::is_same_v<std::remove_cvref_t<G>, unexpected> && std::is_constructible_v<E, G>)
  constexpr explicit unexpected(G&& error) : error_(std::forward<G>(error)) {}

  constexpr const E& error() const& noexcept { return error_; }
  constexpr E& error() & noexcept { return error_; }
  constexpr E&& error() && noexcept { return std::move(error_); }

  friend constexpr bool operator==(const unexpected& a, const unexpected& b) {
    return a.error_ == b.error_;
  }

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
class expected {
 public:
  using value_type = T;
  using error_type = E;

  constexpr expected() : state_(std::in_place_index<0>) {}

  template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, expected> &&
             !is_unexpected<std::remove_cvref_t<U> >::value && std::is_constructible_v<T, U>)
  constexpr expected(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}

  template <class G>
    requires std::is_constructible_v<E, const G&>
  constexpr expected(const unexpected<G>& error) : state_(std::in_place_index<1>, error.error()) {}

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
  constexpr T& value() & { return std::get<0>(state_); }
  constexpr const T& value() const& { return std::get<0>(state_); }
  constexpr T&& value() && { return std::get<0>(std::move(state_)); }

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
  template <class U>
    requires(!std::is_same_v<U, expected> && !is_unexpected<U>::value)
  friend constexpr bool operator==(const expected& a, const U& value) {
    return a.has_value() && *a == value;
  }
  template <class G>
  friend constexpr bool operator==(const expected& a, const unexpected<G>& error) {
    return !a.has_value() && a.error() == error.error();
  }

 private:
  std::variant<T, E> state_;
};

template <class E>
class expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  constexpr expected() noexcept = default;

  template <class G>
    requires std::is_constructible_v<E, const G&>
  constexpr expected(const unexpected<G>& error) : error_(std::in_place, error.error()) {}

  template <class G>
    requires std::is_constructible_v<E, G>
  constexpr expected(unexpected<G>&& error) : error_(std::in_place, std::move(error).error()) {}

  constexpr bool has_value() const noexcept { return !error_.has_value(); }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  constexpr void operator*() const noexcept {}
  constexpr void value() const {}

  constexpr E& error() & noexcept { return *error_; }
  constexpr const E& error() const& noexcept { return *error_; }
  constexpr E&& error() && noexcept { return std::move(*error_); }

  friend constexpr bool operator==(const expected& a, const expected& b) {
    return a.error_ == b.error_;
  }
  template <class G>
  friend constexpr bool operator==(const expected& a, const unexpected<G>& error) {
    return !a.has_value() && a.error() == error.error();
  }

 private:
  std::optional<E> error_;
};

}  // namespace korvex

#endif
