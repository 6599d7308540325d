// The member table of the update envelope, shared by the job (where the envelope is a
// member) and the feed (where it stands beside a rollout).
#pragma once

#include <array>
#include <string_view>

#include "records/internal/record_decoder.hpp"
#include "records/records.hpp"

namespace korvex::json {

template <>
struct RecordLayout<Envelope> {
  static constexpr std::string_view kName = "Envelope";
  static constexpr UnknownMembers kUnknownMembers = UnknownMembers::refuse;
  static constexpr std::array kMembers{
      member<MemberKind::string, &Envelope::status>("status"),
      member<MemberKind::string, &Envelope::payload>("payload"),
      member<MemberKind::string, &Envelope::signature>("signature"),
  };
};

}  // namespace korvex::json
