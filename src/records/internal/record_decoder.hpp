// The record decoder shared by every record: a record describes its members once, in a
// table of descriptors (name, kind, field, default), and read_record decodes the object
// form or the array form straight into the fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "records/internal/json_reader.hpp"

namespace korvex::json {

enum class MemberKind { u32, u64, string, optional_string, path, boolean, record };

// What a record does with a key that names none of its members.
enum class UnknownMembers { refuse, skip };

template <class Record>
struct MemberDescriptor {
  std::string_view name;
  MemberKind kind;
  // Decodes the member's value (white space before it included) into its field.
  bool (*read)(Reader&, Record&);
  // Gives the field its default when the member is absent; null for a required member.
  void (*apply_default)(Record&);
};

// Defined for each record: `kName`, `kUnknownMembers` and `kMembers` (in declaration order).
template <class Record>
struct RecordLayout;

template <class Record>
bool read_record(Reader& reader, Record& record);

namespace detail {

template <class>
struct FieldOf;
template <class Record, class Field>
struct FieldOf<Field Record::*> {
  using record = Record;
  using field = Field;
};

inline bool read_unsigned(Reader& reader, std::uint64_t& out, std::uint64_t max,
                          std::string_view kind_text) {
  if (!reader.value_start()) return false;
  const char c = reader.peek();
  if (c != '-' && (c < '0' || c > '9')) return reader.fail_invalid_type(kind_text);
  Number number;
  if (!reader.read_number(number)) return false;
  switch (number.type) {
    case Number::Type::unsigned_integer:
      if (number.unsigned_value <= max) {
        out = number.unsigned_value;
        return true;
      }
      [[fallthrough]];
    case Number::Type::negative_integer:
      return reader.fail("invalid value: " + describe(number) + ", expected " +
                         std::string(kind_text));
    case Number::Type::floating: break;
  }
  return reader.fail("invalid type: " + describe(number) + ", expected " + std::string(kind_text));
}

inline bool read_text(Reader& reader, std::string& out, std::string_view kind_text) {
  if (!reader.value_start()) return false;
  if (reader.peek() != '"') return reader.fail_invalid_type(kind_text);
  return reader.read_string(out);
}

// A string, or null for none.
inline bool read_optional_text(Reader& reader, std::optional<std::string>& out) {
  if (!reader.value_start()) return false;
  if (reader.peek() == 'n') {
    JsonValue literal;
    if (!reader.read_literal(literal)) return false;
    out.reset();
    return true;
  }
  if (reader.peek() != '"') return reader.fail_invalid_type("a string");
  std::string text;
  if (!reader.read_string(text)) return false;
  out = std::move(text);
  return true;
}

inline bool read_boolean(Reader& reader, bool& out) {
  if (!reader.value_start()) return false;
  const char c = reader.peek();
  if (c != 't' && c != 'f') return reader.fail_invalid_type("a boolean");
  JsonValue literal;
  if (!reader.read_literal(literal)) return false;
  out = std::get<bool>(literal.value);
  return true;
}

template <MemberKind Kind, class Type>
bool read_value(Reader& reader, Type& field) {
  if constexpr (Kind == MemberKind::u32) {
    static_assert(std::is_same_v<Type, std::uint32_t>);
    std::uint64_t value = 0;
    if (!read_unsigned(reader, value, std::numeric_limits<std::uint32_t>::max(), "u32"))
      return false;
    field = static_cast<std::uint32_t>(value);
    return true;
  } else if constexpr (Kind == MemberKind::u64) {
    static_assert(std::is_same_v<Type, std::uint64_t>);
    return read_unsigned(reader, field, std::numeric_limits<std::uint64_t>::max(), "u64");
  } else if constexpr (Kind == MemberKind::string) {
    static_assert(std::is_same_v<Type, std::string>);
    return read_text(reader, field, "a string");
  } else if constexpr (Kind == MemberKind::optional_string) {
    static_assert(std::is_same_v<Type, std::optional<std::string>>);
    return read_optional_text(reader, field);
  } else if constexpr (Kind == MemberKind::path) {
    static_assert(std::is_same_v<Type, std::string>);
    return read_text(reader, field, "path string");
  } else if constexpr (Kind == MemberKind::boolean) {
    static_assert(std::is_same_v<Type, bool>);
    return read_boolean(reader, field);
  } else {
    return read_record(reader, field);
  }
}

template <MemberKind Kind, auto Field>
bool read_field(Reader& reader, typename FieldOf<decltype(Field)>::record& record) {
  return read_value<Kind>(reader, record.*Field);
}

// Into a std::optional field: the value itself, never null, since absence already says
// that there is none.
template <MemberKind Kind, auto Field>
bool read_present_field(Reader& reader, typename FieldOf<decltype(Field)>::record& record) {
  typename FieldOf<decltype(Field)>::field::value_type value{};
  if (!read_value<Kind>(reader, value)) return false;
  record.*Field = std::move(value);
  return true;
}

template <auto Field>
void reset_field(typename FieldOf<decltype(Field)>::record& record) {
  (record.*Field).reset();
}

template <class Record>
std::string unknown_field_text(std::string_view key) {
  std::string text = "unknown field `" + std::string(key) + "`, expected one of ";
  bool first = true;
  for (const auto& member : RecordLayout<Record>::kMembers) {
    if (!first) text += ", ";
    first = false;
    text += '`';
    text += member.name;
    text += '`';
  }
  return text;
}

template <class Record>
std::string array_form_text() {
  return "struct " + std::string(RecordLayout<Record>::kName) + " with " +
         std::to_string(RecordLayout<Record>::kMembers.size()) + " elements";
}

template <class Record>
bool read_object_form(Reader& reader, Record& record) {
  using Layout = RecordLayout<Record>;
  const auto& members = Layout::kMembers;
  static_assert(members.size() <= 32, "members seen are kept as bits of a 32-bit mask");

  if (!reader.open_container()) return false;
  std::uint32_t seen = 0;
  std::string key;
  bool ended = false;
  if (!reader.object_first(ended)) return false;
  while (!ended) {
    if (!reader.read_key(key)) return false;
    reader.skip_whitespace();
    std::size_t index = 0;
    while (index < members.size() && members[index].name != key) ++index;
    if (index == members.size()) {
      if constexpr (Layout::kUnknownMembers == UnknownMembers::skip) {
        if (!reader.read_colon() || !reader.read_value(nullptr)) return false;
      } else {
        return reader.fail(unknown_field_text<Record>(key));
      }
    } else {
      const std::uint32_t bit = std::uint32_t{1} << index;
      if ((seen & bit) != 0)
        return reader.fail("duplicate field `" + std::string(members[index].name) + "`");
      if (!reader.read_colon() || !members[index].read(reader, record)) return false;
      seen |= bit;
    }
    if (!reader.object_next(ended)) return false;
  }

  // The `}` has been consumed: a missing member is reported just past it.
  for (std::size_t index = 0; index < members.size(); ++index) {
    if ((seen & (std::uint32_t{1} << index)) != 0) continue;
    if (members[index].apply_default == nullptr) {
      return reader.fail("missing field `" + std::string(members[index].name) + "`");
    }
    members[index].apply_default(record);
  }
  reader.close_container();
  return true;
}

template <class Record>
bool read_array_form(Reader& reader, Record& record) {
  const auto& members = RecordLayout<Record>::kMembers;

  if (!reader.open_container()) return false;
  bool ended = false;
  if (!reader.array_first(ended)) return false;
  for (std::size_t index = 0; index < members.size(); ++index) {
    if (!ended && index > 0 && !reader.array_next(ended)) return false;
    if (ended) {
      // The `]` has been consumed: a short array is reported just past it.
      if (members[index].apply_default == nullptr) {
        return reader.fail("invalid length " + std::to_string(index) + ", expected " +
                           array_form_text<Record>());
      }
      members[index].apply_default(record);
      continue;
    }
    if (!members[index].read(reader, record)) return false;
  }
  if (!ended && !reader.array_close_after_last()) return false;
  reader.close_container();
  return true;
}

}  // namespace detail

// A descriptor of the member `name` of kind `Kind` stored in `Field`; with a default the
// member may be absent.
template <MemberKind Kind, auto Field>
constexpr MemberDescriptor<typename detail::FieldOf<decltype(Field)>::record> member(
    std::string_view name,
    void (*apply_default)(typename detail::FieldOf<decltype(Field)>::record&) = nullptr) {
  return {name, Kind, &detail::read_field<Kind, Field>, apply_default};
}

// A descriptor of the member `name` that may be absent, stored in the std::optional
// `Field`: empty without the member, else a value of kind `Kind` (null is refused). A
// record can so gain a member that only some of its texts carry, and keep every text
// without it exactly as it was.
template <MemberKind Kind, auto Field>
constexpr MemberDescriptor<typename detail::FieldOf<decltype(Field)>::record> optional_member(
    std::string_view name) {
  return {name, Kind, &detail::read_present_field<Kind, Field>, &detail::reset_field<Field>};
}

// Decodes `record` in object or array form, white space before it included.
template <class Record>
bool read_record(Reader& reader, Record& record) {
  if (!reader.value_start()) return false;
  switch (reader.peek()) {
    case '{': return detail::read_object_form(reader, record);
    case '[': return detail::read_array_form(reader, record);
    default: return reader.fail_invalid_type("struct " + std::string(RecordLayout<Record>::kName));
  }
}

}  // namespace korvex::json
