// What each failure that the updater records means for the application: whether the same
// release on the same machine meets it again (lasting) or may pass on the next try
// (transient). The kit reads the updater's outcome from its status code and message alone,
// so this table, and not the wording of a message, decides when the kit tries again.
#pragma once

#include <span>
#include <string_view>

#include "errors/update_error.hpp"

namespace korvex {

enum class Recurrence { lasting, transient };

// What follows a row's fixed texts in the message.
enum class MessageRest {
  nothing,       // the message ends there
  anything,      // a path, a decoder's or the system's words: whatever they are
  system_error,  // a system error text (platform::is_system_error_text)
};

// One message shape of the updater: its status code, then `context`, then `text`, then
// the rest. Every message that the updater records has a row; a row with empty texts and
// any rest covers what the code alone decides, such as the words of a decoder.
struct MessageShape {
  StatusCode code;
  std::string_view context;  // what a stage put before the message of the one beneath it
  std::string_view text;
  MessageRest rest;
  Recurrence recurrence;
};

// The rows in the order in which they are tried: the first that fits a message decides.
[[nodiscard]] std::span<const MessageShape> updater_message_shapes();

// The first row that fits `error`; null for a message that no updater of this build writes.
[[nodiscard]] const MessageShape* message_shape(const UpdateError& error);

// Whether the failure recurs. A message that fits no row (an updater of another build)
// counts as its status code's last row says.
[[nodiscard]] Recurrence recurrence_of(const UpdateError& error);

}  // namespace korvex
