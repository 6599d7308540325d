#include "release/release_documents.hpp"

#include <array>

#include "records/json_writer.hpp"

namespace korvex::release {

std::string manifest_text(const Manifest& manifest) {
  const std::array<JsonMember, 8> members{{
      {"schema", std::uint64_t{manifest.schema}},
      {"channel", std::string_view(manifest.channel)},
      {"platform", std::string_view(manifest.platform)},
      {"version", std::string_view(manifest.version)},
      {"url", std::string_view(manifest.url)},
      {"size", manifest.size},
      {"sha256", std::string_view(manifest.sha256)},
      {"published_at", std::string_view(manifest.published_at)},
  }};
  return render_pretty_json(members) + "\n";
}

std::string envelope_text(const Envelope& envelope) {
  const std::array<JsonMember, 3> members{{
      {"status", std::string_view(envelope.status)},
      {"payload", std::string_view(envelope.payload)},
      {"signature", std::string_view(envelope.signature)},
  }};
  return render_pretty_json(members) + "\n";
}

}  // namespace korvex::release
