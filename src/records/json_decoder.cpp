#include "records/json_decoder.hpp"

#include <array>

#include "records/internal/envelope_layout.hpp"
#include "records/internal/json_reader.hpp"
#include "records/internal/record_decoder.hpp"

namespace korvex {
namespace json {

using enum MemberKind;

template <>
struct RecordLayout<Job> {
  static constexpr std::string_view kName = "Job";
  static constexpr UnknownMembers kUnknownMembers = UnknownMembers::refuse;
  static constexpr std::array kMembers{
      member<u32, &Job::schema>("schema"),
      member<string, &Job::channel>("channel", [](Job& job) { job.channel = kStableChannel; }),
      member<u32, &Job::parent_pid>("parent_pid"),
      member<path, &Job::target_exe>("target_exe"),
      member<path, &Job::staged_exe>("staged_exe"),
      member<record, &Job::envelope>("envelope"),
      member<path, &Job::result_path>("result_path"),
      member<boolean, &Job::relaunch>("relaunch", [](Job& job) { job.relaunch = false; }),
  };
};

template <>
struct RecordLayout<Manifest> {
  static constexpr std::string_view kName = "Manifest";
  static constexpr UnknownMembers kUnknownMembers = UnknownMembers::refuse;
  static constexpr std::array kMembers{
      member<u32, &Manifest::schema>("schema"),
      member<string, &Manifest::channel>("channel"),
      member<string, &Manifest::platform>("platform"),
      member<string, &Manifest::version>("version"),
      member<string, &Manifest::url>("url"),
      member<u64, &Manifest::size>("size"),
      member<string, &Manifest::sha256>("sha256"),
      member<string, &Manifest::published_at>("published_at"),
  };
};

// The key is built into the updater; members beyond the four are tolerated so that a key
// exported with its usual extras (alg, use, kid) can be built in as it is.
template <>
struct RecordLayout<PublicJwk> {
  static constexpr std::string_view kName = "PublicJwk";
  static constexpr UnknownMembers kUnknownMembers = UnknownMembers::skip;
  static constexpr std::array kMembers{
      member<string, &PublicJwk::kty>("kty"),
      member<string, &PublicJwk::crv>("crv"),
      member<string, &PublicJwk::x>("x"),
      member<string, &PublicJwk::y>("y"),
  };
};

// The release tool's own key file; extras are tolerated as in the public key.
template <>
struct RecordLayout<PrivateJwk> {
  static constexpr std::string_view kName = "PrivateJwk";
  static constexpr UnknownMembers kUnknownMembers = UnknownMembers::skip;
  static constexpr std::array kMembers{
      member<string, &PrivateJwk::kty>("kty"),      member<string, &PrivateJwk::crv>("crv"),
      member<string, &PrivateJwk::x>("x"),          member<string, &PrivateJwk::y>("y"),
      member<optional_string, &PrivateJwk::d>("d"),
  };
};

template <>
struct RecordLayout<UpdateResult> {
  static constexpr std::string_view kName = "UpdateResult";
  static constexpr UnknownMembers kUnknownMembers = UnknownMembers::refuse;
  static constexpr std::array kMembers{
      member<boolean, &UpdateResult::ok>("ok"),
      member<string, &UpdateResult::code>("code"),
      member<string, &UpdateResult::message>("message"),
      member<optional_string, &UpdateResult::version>("version"),
  };
};

namespace {

template <class Record>
expected<Record, DecodeError> decode_whole(std::string_view bytes) {
  Reader reader(bytes);
  Record record;
  if (!read_record(reader, record) || !reader.finish()) return unexpected(reader.error());
  return record;
}

}  // namespace
}  // namespace json

template <>
expected<Job, DecodeError> decode_record<Job>(std::string_view bytes) {
  return json::decode_whole<Job>(bytes);
}

template <>
expected<Envelope, DecodeError> decode_record<Envelope>(std::string_view bytes) {
  return json::decode_whole<Envelope>(bytes);
}

template <>
expected<Manifest, DecodeError> decode_record<Manifest>(std::string_view bytes) {
  return json::decode_whole<Manifest>(bytes);
}

template <>
expected<PublicJwk, DecodeError> decode_record<PublicJwk>(std::string_view bytes) {
  return json::decode_whole<PublicJwk>(bytes);
}

template <>
expected<PrivateJwk, DecodeError> decode_record<PrivateJwk>(std::string_view bytes) {
  return json::decode_whole<PrivateJwk>(bytes);
}

template <>
expected<UpdateResult, DecodeError> decode_record<UpdateResult>(std::string_view bytes) {
  return json::decode_whole<UpdateResult>(bytes);
}

expected<JsonValue, DecodeError> decode_json_value(std::string_view bytes) {
  json::Reader reader(bytes);
  JsonValue value;
  if (!reader.read_value(&value) || !reader.finish()) return unexpected(reader.error());
  return value;
}

std::string_view json_value_text(std::string_view text) {
  constexpr std::string_view kJsonWhiteSpace = " \t\n\r";
  const std::size_t first = text.find_first_not_of(kJsonWhiteSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kJsonWhiteSpace) - first + 1);
}

}  // namespace korvex
