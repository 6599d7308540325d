// Fuzz target: the feed decoder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "records/feed.hpp"
#include "records/json_decoder.hpp"

using namespace korvex;
using namespace korvex::fuzz;

// A refused text gives an error positioned inside it; a syntax error is the generic value
// decoder's own, decided by the bytes before its position. An accepted one gives an
// envelope text that stands in the input as it is and decodes as the envelope on its own;
// a wrapper, rendered into a feed again beside the same statement, decodes to the same
// feed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = as_text(data, size);
  const auto feed = decode_feed(input);
  if (!feed) {
    const std::size_t offset = check_error(input, feed.error());
    check_error_needs_only_its_prefix(input, feed.error(), offset,
                                      [](std::string_view text) { return decode_feed(text); });
    if (is_syntax_kind(feed.error().kind) && feed.error().kind != "trailing characters") {
      const auto value = decode_json_value(input);
      require(!value.has_value() && value.error() == feed.error(),
              "a feed syntax error differs from the generic value's error", feed.error().text());
    }
    return 0;
  }
  require(input.find(feed->envelope_text) != std::string_view::npos,
          "the envelope text does not stand in the feed", printable(feed->envelope_text));
  const auto envelope = decode_record<Envelope>(feed->envelope_text);
  require(envelope.has_value() && *envelope == feed->envelope,
          "the envelope text does not decode to the feed's envelope",
          printable(feed->envelope_text));
  if (!feed->statement) return 0;
  const std::string again_text = render_feed(feed->envelope_text, *feed->statement);
  const auto again = decode_feed(again_text);
  require(again.has_value() && *again == *feed, "a re-rendered feed decodes to another feed",
          printable(again_text.substr(0, 512)));
  return 0;
}
