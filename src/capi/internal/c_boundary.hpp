// What every entry point of korvex-app.dll does at the C boundary: texts handed out from
// the DLL's heap, failures as KORVEX_FAILED with a line, nothing thrown across it, and the
// sizes of the structs as the first kits had them.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "capi/korvex_app.h"
#include "contract/contract_names.hpp"
#include "errors/refusal.hpp"
#include "net/network_settings.hpp"
#include "records/records.hpp"

namespace korvex::app {

// A copy of `text` from this DLL's heap, freed by korvex_free; null when memory is short.
inline char* handed_out(std::string_view text) {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

inline int failed(char** error, std::string_view line) {
  if (error != nullptr) *error = handed_out(line);
  return KORVEX_FAILED;
}

inline int failed(char** error, const Refusal& kit_error) {
  return failed(error, kit_error.line());
}

// Runs `body`, which returns the entry point's result; what it throws becomes a failure.
template <class Body>
int guarded(char** error, Body&& body) noexcept {
  if (error != nullptr) *error = nullptr;
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return failed(error, "The kit ran out of memory.");
  } catch (...) {
    return failed(error, "The kit failed unexpectedly.");
  }
}

// The channel that the caller gives, or stable when it gives none.
inline std::string channel_or_stable(const char* channel) {
  return channel != nullptr ? std::string(channel) : std::string(korvex::kStableChannel);
}

// A caller's struct must be at least as large as the one this DLL was built with; a
// later DLL takes smaller sizes and leaves the members that they lack alone.
template <class Struct>
bool too_small(const Struct* value) {
  return value->size < sizeof(Struct);
}

// The sizes of the structs that grew, as the first kit had them: members past these are
// read and written only when the caller's size covers the whole current struct.
inline constexpr std::size_t kFirstHandoverSize = offsetof(korvex_handover, application_version);
inline constexpr std::size_t kFirstHandedOverSize = offsetof(korvex_handed_over, updater_job);
inline constexpr std::size_t kFirstLastUpdateSize = offsetof(korvex_last_update, updater_output);
inline constexpr std::size_t kFirstUpdateCheckSize =
    offsetof(korvex_update_check, accept_plain_envelope);
inline constexpr std::size_t kFirstFeedAnswerSize = offsetof(korvex_feed_answer, rollout_percent);
inline constexpr std::size_t kFirstUpdateNowSize =
    offsetof(korvex_update_now_request, accept_plain_envelope);
// korvex_last_update as the second kit had it, before installed_without_result.
inline constexpr std::size_t kSecondLastUpdateSize =
    offsetof(korvex_last_update, installed_without_result);

template <class Struct>
bool too_small(const Struct* value, std::size_t first_size) {
  return value->size < first_size;
}

template <class Struct>
bool has_added_members(const Struct* value) {
  return value->size >= sizeof(Struct);
}

inline std::optional<std::string> optional_text(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// The kit's network settings from a caller's korvex_network (null: the defaults); members
// that a smaller, earlier struct lacks keep their defaults.
[[nodiscard]] net::NetworkSettings network_settings(const korvex_network* network);

}  // namespace korvex::app
