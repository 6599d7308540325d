// A JSON writer of the fuzz targets, independent of the decoder: renders generic values and
// the four records in several equivalent text forms, so that decoding the text again must
// give back what was rendered. Also compares values strictly, checks the invariants of a
// decoded value, and compares a decoded record with the generic value of the same text.
#pragma once

#include <string>
#include <string_view>

#include "records/json_value.hpp"
#include "records/records.hpp"

namespace korvex::fuzz {

struct Style {
  // Every character of a string as a \u escape (a surrogate pair above U+FFFF) and '/' as
  // \/; otherwise only what JSON requires is escaped.
  bool escape_all = false;
  // White space (space, tab, line feed, carriage return) around every token.
  bool spaced = false;
  // Doubles in scientific form with an upper-case E instead of their shortest form.
  bool scientific = false;
  // Generic objects: every member preceded by one of the same key with the value null,
  // which the later member must replace.
  bool shadowed_keys = false;
  // Records: the array form instead of the object form.
  bool array_form = false;
  // Records in object form: the members in reverse declaration order.
  bool reversed = false;
  // Records: members that may be absent are left out when they hold their default (in the
  // array form only at the end).
  bool omit_defaults = false;
  // Records that skip undeclared members (PublicJwk), object form: well-formed extra
  // members around the declared ones.
  bool extra_members = false;
};

[[nodiscard]] std::string render_string(std::string_view text, const Style& style);
[[nodiscard]] std::string render_value(const JsonValue& value, const Style& style);
[[nodiscard]] std::string render_record(const Job& job, const Style& style);
[[nodiscard]] std::string render_record(const Envelope& envelope, const Style& style);
[[nodiscard]] std::string render_record(const Manifest& manifest, const Style& style);
[[nodiscard]] std::string render_record(const PublicJwk& jwk, const Style& style);

// Equality that tells doubles apart bit for bit (so -0.0 differs from 0.0).
[[nodiscard]] bool same_value(const JsonValue& a, const JsonValue& b);

// Traps unless: every string and key is valid UTF-8 and is described (quote_for_description)
// as the rules for error texts say; object keys are strictly ascending;
// a signed integer is negative; a double is finite and its description (format_double) is
// its shortest round-trip form, written plain or in exponent form by the power of ten of
// its first digit.
void check_value_invariants(const JsonValue& value);

// The description text of a decoded double, checked as in check_value_invariants.
void check_double_description(double value);

// Traps unless the record holds what the generic value says: the members of the object
// (or the elements of the array form), the defaults for the members that are absent.
void check_record_matches_value(const Job& job, const JsonValue& value);
void check_record_matches_value(const Envelope& envelope, const JsonValue& value);
void check_record_matches_value(const Manifest& manifest, const JsonValue& value);
void check_record_matches_value(const PublicJwk& jwk, const JsonValue& value);

}  // namespace korvex::fuzz
