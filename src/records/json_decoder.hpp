// The strict decoder of every JSON text the updater reads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "records/decode_error.hpp"
#include "records/json_value.hpp"
#include "records/records.hpp"

namespace korvex {

template <class Record>
[[nodiscard]] expected<Record, DecodeError> decode_record(std::string_view bytes);

template <>
expected<Job, DecodeError> decode_record<Job>(std::string_view bytes);
template <>
expected<Envelope, DecodeError> decode_record<Envelope>(std::string_view bytes);
template <>
expected<Manifest, DecodeError> decode_record<Manifest>(std::string_view bytes);
template <>
expected<PublicJwk, DecodeError> decode_record<PublicJwk>(std::string_view bytes);
template <>
expected<PrivateJwk, DecodeError> decode_record<PrivateJwk>(std::string_view bytes);
template <>
expected<UpdateResult, DecodeError> decode_record<UpdateResult>(std::string_view bytes);

[[nodiscard]] expected<JsonValue, DecodeError> decode_json_value(std::string_view bytes);

// A text without the white space that JSON allows around a value; empty when it holds
// nothing else. Of a text that decoded, the one value as it stands in it.
[[nodiscard]] std::string_view json_value_text(std::string_view text);

}  // namespace korvex
