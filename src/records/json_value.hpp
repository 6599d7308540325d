// The generic JSON value, used for documents without a fixed record (the health report).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace korvex {

struct JsonValue;

using JsonArray = std::vector<JsonValue>;

// An object's members sorted by key (byte order), each key once. Kept in a vector rather
// than a std::map because JsonValue is still incomplete here, and a vector is the one
// standard container that may be declared over an incomplete type. For the same reason
// construction, copy, move and destruction are defaulted below JsonValue rather than
// left implicit: an implicit destructor may be instantiated as soon as JsonValue's
// variant is, before Member is complete.
class JsonObject {
 public:
  using Member = std::pair<std::string, JsonValue>;

  JsonObject() noexcept;
  JsonObject(const JsonObject&);
  JsonObject(JsonObject&&) noexcept;
  JsonObject& operator=(const JsonObject&);
  JsonObject& operator=(JsonObject&&) noexcept;
  ~JsonObject();

  // Takes the members in text order; where a key repeats, the later member replaces the
  // earlier one.
  explicit JsonObject(std::vector<Member> members);

  // The value of `key`, or null when the object has no such member.
  [[nodiscard]] const JsonValue* find(std::string_view key) const;
  [[nodiscard]] const std::vector<Member>& members() const noexcept { return members_; }
  [[nodiscard]] std::size_t size() const noexcept;

  friend bool operator==(const JsonObject& a, const JsonObject& b);

 private:
  std::vector<Member> members_;
};

struct JsonValue {
  std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, JsonArray,
               JsonObject>
      value;

  friend bool operator==(const JsonValue&, const JsonValue&) = default;
};

inline JsonObject::JsonObject() noexcept = default;
inline JsonObject::JsonObject(const JsonObject&) = default;
inline JsonObject::JsonObject(JsonObject&&) noexcept = default;
inline JsonObject& JsonObject::operator=(const JsonObject&) = default;
inline JsonObject& JsonObject::operator=(JsonObject&&) noexcept = default;
inline JsonObject::~JsonObject() = default;

inline std::size_t JsonObject::size() const noexcept { return members_.size(); }

inline bool operator==(const JsonObject& a, const JsonObject& b) {
  return a.members_ == b.members_;
}

}  // namespace korvex
