// Fuzz target: strict base64url decoding, and the encoder it must agree with.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "platform/expected.hpp"
#include "verify/base64url.hpp"

using namespace korvex;
using namespace korvex::fuzz;

namespace {

using Decoded = expected<std::vector<std::uint8_t>, std::string_view>;

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// The outcome the rules prescribe, checked in their order: length, padding, characters,
// and last the unused bits of the final character.
Decoded expected_outcome(std::string_view text) {
  if (text.size() % 4 == 1) return unexpected(kInvalidBase64url);
  if (text.find('=') != std::string_view::npos) return unexpected(kInvalidBase64url);
  std::vector<int> values;
  for (const char c : text) {
    const int v = sextet(c);
    if (v < 0) return unexpected(kInvalidBase64url);
    values.push_back(v);
  }
  std::vector<std::uint8_t> bytes;
  std::size_t i = 0;
  for (; i + 4 <= values.size(); i += 4) {
    bytes.push_back(static_cast<std::uint8_t>((values[i] << 2) | (values[i + 1] >> 4)));
    bytes.push_back(static_cast<std::uint8_t>(((values[i + 1] & 0xF) << 4) | (values[i + 2] >> 2)));
    bytes.push_back(static_cast<std::uint8_t>(((values[i + 2] & 0x3) << 6) | values[i + 3]));
  }
  const std::size_t rest = values.size() - i;
  if (rest == 2) {
    if ((values[i + 1] & 0xF) != 0) return unexpected(kNonCanonicalBase64url);
    bytes.push_back(static_cast<std::uint8_t>((values[i] << 2) | (values[i + 1] >> 4)));
  } else if (rest == 3) {
    if ((values[i + 2] & 0x3) != 0) return unexpected(kNonCanonicalBase64url);
    bytes.push_back(static_cast<std::uint8_t>((values[i] << 2) | (values[i + 1] >> 4)));
    bytes.push_back(static_cast<std::uint8_t>(((values[i + 1] & 0xF) << 4) | (values[i + 2] >> 2)));
  }
  return bytes;
}

}  // namespace

// The input as text: decode_base64url gives exactly the prescribed outcome; an accepted text
// is the one canonical text of its bytes, and its output has floor(6n/8) bytes, allocated
// once. The input as bytes: their encoding has ceil(8n/6) characters of the alphabet and
// decodes back to them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = as_text(data, size);
  const Decoded decoded = decode_base64url(text);
  const Decoded expected = expected_outcome(text);
  if (!expected) {
    require(!decoded.has_value(), "a text that the rules refuse was accepted", printable(text));
    require(decoded.error() == expected.error(), "a refused text got the wrong message",
            std::string(decoded.error()) + " instead of " + std::string(expected.error()) +
                " for " + printable(text));
  } else {
    require(decoded.has_value(), "a text that the rules accept was refused",
            (decoded ? std::string() : std::string(decoded.error())) + " for " + printable(text));
    require(*decoded == *expected, "a text decoded to the wrong bytes", printable(text));
    require(decoded->size() == size * 6 / 8, "the output is not floor(6n/8) bytes",
            printable(text));
    require(decoded->capacity() == decoded->size(), "the output was not allocated once at its size",
            printable(text));
    require(encode_base64url(*decoded) == text,
            "an accepted text is not the canonical text of its bytes", printable(text));
  }

  const std::string encoded = encode_base64url(std::span<const std::uint8_t>(data, size));
  require(encoded.size() == (size * 8 + 5) / 6, "an encoding has the wrong length");
  for (const char c : encoded)
    require(sextet(c) >= 0, "an encoding holds a character outside the alphabet");
  const Decoded round = decode_base64url(encoded);
  require(round.has_value() && std::equal(round->begin(), round->end(), data, data + size) &&
              round->size() == size,
          "an encoding does not decode back to its bytes", printable(text));
  return 0;
}
