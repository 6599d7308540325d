#include "records/feed.hpp"

#include <array>

#include "records/internal/envelope_layout.hpp"
#include "records/internal/json_reader.hpp"
#include "records/internal/record_decoder.hpp"
#include "records/json_writer.hpp"

namespace korvex {
namespace json {
namespace {

constexpr std::string_view kEnvelopeMember = "envelope";
constexpr std::string_view kStatementMember = "statement";

struct Wrapper {
  Feed feed;
  SignedStatement statement;
};

}  // namespace

template <>
struct RecordLayout<SignedStatement> {
  static constexpr std::string_view kName = "SignedStatement";
  static constexpr UnknownMembers kUnknownMembers = UnknownMembers::refuse;
  static constexpr std::array kMembers{
      member<MemberKind::string, &SignedStatement::payload>("payload"),
      member<MemberKind::string, &SignedStatement::signature>("signature"),
  };
};

namespace {

// The envelope's record, and its text from its first byte to its last as it stands.
bool read_envelope_text(Reader& reader, Feed& feed) {
  if (!reader.value_start()) return false;
  const std::size_t start = reader.offset();
  if (!read_record(reader, feed.envelope)) return false;
  feed.envelope_text = std::string(reader.text().substr(start, reader.offset() - start));
  return true;
}

bool read_wrapped_envelope(Reader& reader, Wrapper& wrapper) {
  return read_envelope_text(reader, wrapper.feed);
}

bool read_statement(Reader& reader, Wrapper& wrapper) {
  return read_record(reader, wrapper.statement);
}

// Whether the text begins as the wrapper does: an object whose first key is one of its
// members. Only the key is looked at; errors are left to the decoding proper.
bool begins_as_wrapper(std::string_view bytes) {
  Reader probe(bytes);
  bool ended = false;
  std::string key;
  if (!probe.value_start() || probe.peek() != '{' || !probe.open_container() ||
      !probe.object_first(ended) || ended || !probe.read_key(key)) {
    return false;
  }
  return key == kEnvelopeMember || key == kStatementMember;
}

}  // namespace

// Only the object form: a text that begins with `[` is a plain envelope, so the wrapper
// needs no name for an array form's texts.
template <>
struct RecordLayout<Wrapper> {
  static constexpr UnknownMembers kUnknownMembers = UnknownMembers::refuse;
  static constexpr std::array kMembers{
      MemberDescriptor<Wrapper>{kEnvelopeMember, MemberKind::record, &read_wrapped_envelope,
                                nullptr},
      MemberDescriptor<Wrapper>{kStatementMember, MemberKind::record, &read_statement, nullptr},
  };
};

}  // namespace json

expected<Feed, DecodeError> decode_feed(std::string_view bytes) {
  json::Reader reader(bytes);
  if (!json::begins_as_wrapper(bytes)) {
    Feed feed;
    if (!json::read_envelope_text(reader, feed) || !reader.finish()) {
      return unexpected(reader.error());
    }
    return feed;
  }
  json::Wrapper wrapper;
  // begins_as_wrapper saw the `{`: the wrapper has no array form.
  if (!reader.value_start() || !json::detail::read_object_form(reader, wrapper) ||
      !reader.finish()) {
    return unexpected(reader.error());
  }
  wrapper.feed.statement = std::move(wrapper.statement);
  return std::move(wrapper.feed);
}

std::string render_feed(std::string_view envelope_text, const SignedStatement& statement) {
  return "{\n\"" + std::string(json::kEnvelopeMember) + "\": " + std::string(envelope_text) +
         ",\n\"" + std::string(json::kStatementMember) +
         "\": {\"payload\": " + render_json_string(statement.payload) +
         ", \"signature\": " + render_json_string(statement.signature) + "}\n}\n";
}

}  // namespace korvex
