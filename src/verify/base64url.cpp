#include "verify/base64url.hpp"

#include <array>

namespace korvex {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::uint8_t kNotInAlphabet = 0xFF;

// 6-bit value of each byte, kNotInAlphabet for bytes outside the alphabet.
constexpr std::array<std::uint8_t, 256> kValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}();

}  // namespace

expected<std::vector<std::uint8_t>, std::string_view> decode_base64url(std::string_view text) {
  const std::size_t n = text.size();
  if (n % 4 == 1) {
    return unexpected(kInvalidBase64url);
  }
  if (text.find('=') != std::string_view::npos) {
    return unexpected(kInvalidBase64url);
  }
  if (n == 0) {
    return std::vector<std::uint8_t>{};
  }

  // n / 4 * 3 + (n % 4) * 3 / 4 is floor(3 * n / 4) without overflow.
  std::vector<std::uint8_t> out;
  out.reserve(n / 4 * 3 + (n % 4) * 3 / 4);

  std::uint32_t bits = 0;  // pending bits, the low `count` of them valid
  unsigned count = 0;
  for (const char c : text) {
    const std::uint8_t value = kValues[static_cast<unsigned char>(c)];
    if (value == kNotInAlphabet) {
      return unexpected(kInvalidBase64url);
    }
    bits = (bits << 6) | value;
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
      bits &= (1u << count) - 1;
    }
  }
  // 0, 4 or 2 bits are left over; a canonical text leaves them zero.
  if (bits != 0) {
    return unexpected(kNonCanonicalBase64url);
  }
  return out;
}

std::string encode_base64url(std::span<const std::uint8_t> bytes) {
  const std::size_t whole = bytes.size() / 3;
  const std::size_t rest = bytes.size() % 3;
  std::string out;
  out.reserve(whole * 4 + (rest == 0 ? 0 : rest + 1));

  const std::uint8_t* p = bytes.data();
  for (std::size_t i = 0; i < whole; ++i, p += 3) {
    const std::uint32_t group = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    out.push_back(kAlphabet[group >> 18]);
    out.push_back(kAlphabet[(group >> 12) & 0x3F]);
    out.push_back(kAlphabet[(group >> 6) & 0x3F]);
    out.push_back(kAlphabet[group & 0x3F]);
  }
  if (rest == 1) {
    out.push_back(kAlphabet[p[0] >> 2]);
    out.push_back(kAlphabet[(p[0] & 0x03) << 4]);
  } else if (rest == 2) {
    const std::uint32_t group = (std::uint32_t{p[0]} << 8) | p[1];
    out.push_back(kAlphabet[group >> 10]);
    out.push_back(kAlphabet[(group >> 4) & 0x3F]);
    out.push_back(kAlphabet[(group << 2) & 0x3F]);
  }
  return out;
}

}  // namespace korvex
