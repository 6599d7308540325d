#include "records/json_writer.hpp"

#include <string>

#include "platform/ascii.hpp"

namespace korvex {
namespace {

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const char* escape = nullptr;
    switch (byte) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case 0x08: escape = "\\b"; break;
      case 0x09: escape = "\\t"; break;
      case 0x0A: escape = "\\n"; break;
      case 0x0C: escape = "\\f"; break;
      case 0x0D: escape = "\\r"; break;
      default:
        if (byte >= 0x20) continue;
        break;
    }
    out.append(text.substr(run, i - run));
    run = i + 1;
    if (escape != nullptr) {
      out.append(escape);
    } else {
      const char unicode[] = {'\\',
                              'u',
                              '0',
                              '0',
                              platform::kLowerHexDigits[byte >> 4],
                              platform::kLowerHexDigits[byte & 0xF]};
      out.append(unicode, sizeof unicode);
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
}

void append_member(std::string& out, const JsonMember& member) {
  append_json_string(out, member.name);
  out.append(": ");
  const auto& value = member.value;
  if (const bool* b = std::get_if<bool>(&value)) {
    out.append(*b ? "true" : "false");
  } else if (const auto* s = std::get_if<std::string_view>(&value)) {
    append_json_string(out, *s);
  } else if (const auto* n = std::get_if<std::uint64_t>(&value)) {
    out.append(std::to_string(*n));
  } else if (const auto* json = std::get_if<JsonText>(&value)) {
    out.append(json->text);
  } else {
    out.append("null");
  }
}

}  // namespace

std::string render_json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

std::string render_pretty_json(std::span<const JsonMember> members) {
  std::string out;
  out.reserve(128);
  out.push_back('{');
  for (std::size_t i = 0; i < members.size(); ++i) {
    out.append(i == 0 ? "\n  " : ",\n  ");
    append_member(out, members[i]);
  }
  out.append("\n}");
  return out;
}

std::string render_json_line(std::span<const JsonMember> members) {
  std::string out;
  out.push_back('{');
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i != 0) out.append(", ");
    append_member(out, members[i]);
  }
  out.push_back('}');
  return out;
}

std::string render_pretty_json_array(std::span<const std::string> elements) {
  if (elements.empty()) return "[]";
  std::string out = "[";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    out.append(i == 0 ? "\n    " : ",\n    ");
    out.append(elements[i]);
  }
  out.append("\n  ]");
  return out;
}

}  // namespace korvex
