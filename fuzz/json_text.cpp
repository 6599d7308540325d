/*
 * Writes decoded values and records back as JSON text in the spellings a Style selects, and checks
 * decoded results against rules worked out here. Info lists the members of each record once, and
 * both the rendering and the matching of records walk that list, so its order and default flags
 * must agree with the decoder. Values are handled by recursion over the variant held in JsonValue.
 * The checks return normally when everything holds and end the process through require otherwise.
 */
#include "json_text.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "fuzz_support.hpp"
#include "platform/text.hpp"
#include "records/value_description.hpp"

namespace korvex::fuzz {
namespace {

// What the targets need to know of each record: its members in declaration order, each with
// whether it may be absent and whether it holds its default.
template <class Record>
struct Info;

template <>
struct Info<Envelope> {
  static constexpr bool skips_unknown = false;
  template <class F>
  static void each(const Envelope& r, F&& f) {
    f("status", r.status, false, false);
    f("payload", r.payload, false, false);
    f("signature", r.signature, false, false);
  }
};

// The order of the calls matters, because the array form identifies members by position. The last
// argument tells whether the field now equals its default: "stable" for channel, false for
// relaunch.
template <>
struct Info<Job> {
  static constexpr bool skips_unknown = false;
  template <class F>
  static void each(const Job& r, F&& f) {
    f("schema", r.schema, false, false);
    f("channel", r.channel, true, r.channel == "stable");
    f("parent_pid", r.parent_pid, false, false);
    f("target_exe", r.target_exe, false, false);
    f("staged_exe", r.staged_exe, false, false);
    f("envelope", r.envelope, false, false);
    f("result_path", r.result_path, false, false);
    f("relaunch", r.relaunch, true, !r.relaunch);
  }
};

template <>
struct Info<Manifest> {
  static constexpr bool skips_unknown = false;
  template <class F>
  static void each(const Manifest& r, F&& f) {
    f("schema", r.schema, false, false);
    f("channel", r.channel, false, false);
    f("platform", r.platform, false, false);
    f("version", r.version, false, false);
    f("url", r.url, false, false);
    f("size", r.size, false, false);
    f("sha256", r.sha256, false, false);
    f("published_at", r.published_at, false, false);
  }
};

// The one record here that skips undeclared members. render_any_record may therefore add extra
// ones, and match_any_record does not object to keys missing from this list.
template <>
struct Info<PublicJwk> {
  static constexpr bool skips_unknown = true;
  template <class F>
  static void each(const PublicJwk& r, F&& f) {
    f("kty", r.kty, false, false);
    f("crv", r.crv, false, false);
    f("x", r.x, false, false);
    f("y", r.y, false, false);
  }
};

// Between tokens in the spaced style.
std::string gap(const Style& style) { return style.spaced ? " \r\n\t" : ""; }

// Takes one UTF-16 unit, at most 0xFFFF, so the six characters and the closing null fit the
// buffer. Callers use both letter cases, so that the decoder meets both kinds of hex digits.
void append_hex4(std::string& out, std::uint32_t unit, bool upper) {
  char hex[8];
  std::snprintf(hex, sizeof hex, upper ? "\\u%04X" : "\\u%04x", static_cast<unsigned>(unit));
  out += hex;
}

// The code points of valid UTF-8.
std::vector<std::uint32_t> code_points(std::string_view text) {
  // The loop below trusts lead bytes and reads continuation bytes without a bounds check, so
  // invalid text has to stop here.
  require(is_valid_utf8(text), "a decoded string is not valid UTF-8", printable(text));
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80             ? 1
                         : (lead & 0xE0) == 0xC0 ? 2
                         : (lead & 0xF0) == 0xE0 ? 3
                                                 : 4;
    std::uint32_t cp = length == 1   ? lead
                       : length == 2 ? (lead & 0x1F)
                       : length == 3 ? (lead & 0x0F)
                                     : (lead & 0x07);
    // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    for (std::size_t k = 1; k < length; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += length;
  }
  return out;
}

// Code points whose class the description rules fix, whatever the Unicode version: the
// C0 and C1 controls, DEL, separators other than the space, some format characters,
// private use, and the noncharacters (never assigned).
bool surely_not_printable(std::uint32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  if (cp == 0xA0 || cp == 0x2028 || cp == 0x2029 || cp == 0x3000) return true;
  if (cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) || cp == 0xFEFF) return true;
  if ((cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000) return true;
  // The mask ignores the lowest bit and the plane number, so it matches the last two code points
  // of every plane, such as U+FFFE and U+1FFFF.
  if ((cp & 0xFFFE) == 0xFFFE || (cp >= 0xFDD0 && cp <= 0xFDEF)) return true;
  // False makes no claim: the class of such a code point may depend on the Unicode version, and
  // the caller does not test it against this function.
  return false;
}

// The description of a string in an "invalid type" text: between double quotes, `"` and
// `\` after a backslash, \t \r \n \0 for tab, carriage return, line feed and U+0000,
// \u{hex} for every other code point that is not printable, the rest as it is.
void check_string_description(std::string_view text) {
  // The expected text takes json::is_printable at its word for code points whose class is not
  // fixed here. The two checks at the top of the loop pin its answer for printable ASCII and for
  // the code points that are surely not printable.
  std::string expected = "\"";
  for (const std::uint32_t cp : code_points(text)) {
    if (cp >= 0x20 && cp < 0x7F) {
      require(json::is_printable(cp), "printable ASCII is classed as not printable",
              std::to_string(cp));
    }
    if (surely_not_printable(cp)) {
      require(!json::is_printable(cp),
              "a control, separator, format, private-use or noncharacter code point is classed as "
              "printable",
              std::to_string(cp));
    }
    // The named cases come before the printable test because the double quote and the backslash
    // are themselves printable and would otherwise be copied without their backslash.
    switch (cp) {
      case '"': expected += "\\\""; break;
      case '\\': expected += "\\\\"; break;
      case '\t': expected += "\\t"; break;
      case '\r': expected += "\\r"; break;
      case '\n': expected += "\\n"; break;
      case 0: expected += "\\0"; break;
      default:
        if (json::is_printable(cp)) {
          platform::append_utf8(expected, static_cast<char32_t>(cp));
        } else {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(cp));
          expected += hex;
        }
    }
  }
  expected += '"';
  const std::string described = json::quote_for_description(text);
  require(described == expected, "a string description is not the quoted text",
          printable(described) + " instead of " + printable(expected));
}

// Without a precision, to_chars writes the shortest digits that read back as the same double,
// which is what lets a rendered value be compared bit for bit after decoding.
std::string render_double(double value, const Style& style) {
  require(std::isfinite(value), "a decoded double is not finite");
  char buffer[64];
  if (style.scientific) {
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    require(ec == std::errc{}, "to_chars failed");
    std::string text(buffer, end);
    // Gives the decoder a capital exponent letter, which the plain style does not write: 1.0
    // becomes "1E+00".
    std::replace(text.begin(), text.end(), 'e', 'E');
    return text;
  }
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  require(ec == std::errc{}, "to_chars failed");
  // to_chars gives "1" for 1.0 and "-0" for negative zero, which become "1.0" and "-0.0" below;
  // "1e+22" stays as it is.
  std::string text(buffer, end);
  // Without a point or exponent the text would decode as an integer.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string render_field(std::uint32_t value, const Style&) { return std::to_string(value); }
std::string render_field(std::uint64_t value, const Style&) { return std::to_string(value); }
std::string render_field(bool value, const Style&) { return value ? "true" : "false"; }
std::string render_field(const std::string& value, const Style& style) {
  return render_string(value, style);
}
// Sends a nested envelope back through render_any_record with the same style, so a Job in array
// form also holds its envelope in array form.
std::string render_field(const Envelope& value, const Style& style) {
  return render_record(value, style);
}

// Collects the members as rendered pieces in declaration order, then joins them as an array or an
// object. Working on pieces lets one function drop, reverse and add members for every record type.
template <class Record>
std::string render_any_record(const Record& record, const Style& style) {
  struct Piece {
    std::string name;
    std::string value;
    bool may_be_absent;
    bool at_default;
  };
  std::vector<Piece> pieces;
  Info<Record>::each(record, [&](std::string_view name, const auto& field, bool may_be_absent,
                                 bool at_default) {
    pieces.push_back({std::string(name), render_field(field, style), may_be_absent, at_default});
  });
  const std::string g = gap(style);
  std::string out = g;
  if (style.array_form) {
    // In the array form a member can be left out only if all those after it are too, since
    // position is its only name. A Job with relaunch false shrinks from eight elements to seven;
    // its channel stays even at the default, because required members follow it.
    std::size_t count = pieces.size();
    if (style.omit_defaults) {
      while (count > 0 && pieces[count - 1].may_be_absent && pieces[count - 1].at_default) --count;
    }
    out += "[" + g;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) out += "," + g;
      out += pieces[i].value + g;
    }
    return out + "]" + g;
  }
  // Reversing is limited to the object form, where names and not positions identify the members.
  if (style.reversed) std::reverse(pieces.begin(), pieces.end());
  std::vector<std::string> members;
  for (const Piece& piece : pieces) {
    if (style.omit_defaults && piece.may_be_absent && piece.at_default) continue;
    members.push_back(render_string(piece.name, style) + g + ":" + g + piece.value);
  }
  // The extras put nested containers, escapes and a repeated undeclared key in the decoder's way.
  // They are added only where undeclared members are skipped, as other records would refuse the
  // text.
  if (style.extra_members && Info<Record>::skips_unknown) {
    const std::string extras[] = {
        render_string("alg", style) + g + ":" + g + render_string("ES256", style),
        R"("ext":{"a":[1,-2.5e3,{"b":null},"\u00e9\ud83d\ude00"],"c":true,"c":false})",
        R"("kid":[[[]],{}])",
        R"("ext":"again")",
    };
    // Each insertion shifts the later members, so stepping by two places one extra before each of
    // four members. With fewer members the position is capped at the end of the list.
    for (std::size_t i = 0; i < std::size(extras); ++i) {
      members.insert(members.begin() + static_cast<std::ptrdiff_t>(std::min(members.size(), i * 2)),
                     extras[i]);
    }
  }
  out += "{" + g;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += "," + g;
    out += members[i] + g;
  }
  return out + "}" + g;
}

// Compares at 64 bits, so a number cut down to fit the field would show: a field of 1 does not
// match a decoded 4294967297. Looking at the unsigned alternative is enough, because
// check_value_invariants requires signed integers to be negative.
bool matches_field(std::uint32_t field, const JsonValue& value) {
  const auto* number = std::get_if<std::uint64_t>(&value.value);
  return number != nullptr && *number == field;
}
bool matches_field(std::uint64_t field, const JsonValue& value) {
  const auto* number = std::get_if<std::uint64_t>(&value.value);
  return number != nullptr && *number == field;
}
bool matches_field(bool field, const JsonValue& value) {
  const auto* b = std::get_if<bool>(&value.value);
  return b != nullptr && *b == field;
}
bool matches_field(const std::string& field, const JsonValue& value) {
  const auto* s = std::get_if<std::string>(&value.value);
  return s != nullptr && *s == field;
}
// A mismatch inside the envelope ends the process in the nested check, so reaching the return
// means that it matched.
bool matches_field(const Envelope& field, const JsonValue& value) {
  check_record_matches_value(field, value);
  return true;
}

// Checks a record against the generic value for the same text, in object or array form. Both
// directions are covered: each declared member must match or be absent at its default, and the
// value may hold nothing that the record should have refused.
template <class Record>
void match_any_record(const Record& record, const JsonValue& value) {
  if (const auto* object = std::get_if<JsonObject>(&value.value)) {
    Info<Record>::each(record, [&](std::string_view name, const auto& field, bool may_be_absent,
                                   bool at_default) {
      const JsonValue* member = object->find(name);
      if (member == nullptr) {
        // The first check catches a required member that went missing; the second catches an
        // optional one that was absent yet came out with something other than its default.
        require(may_be_absent, "a record was decoded without a member that has no default", name);
        require(at_default, "an absent member did not take its default", name);
      } else {
        require(matches_field(field, *member), "a record member differs from the decoded value",
                name);
      }
    });
    if (!Info<Record>::skips_unknown) {
      for (const auto& [key, unused] : object->members()) {
        // Collected with |= because Info calls the function for each member and offers no way to
        // stop early; plain assignment would keep just the last comparison.
        bool declared = false;
        Info<Record>::each(record, [&](std::string_view name, const auto&, bool, bool) {
          declared |= name == key;
        });
        require(declared, "a record that refuses undeclared members accepted one", printable(key));
      }
    }
    return;
  }
  const auto* array = std::get_if<JsonArray>(&value.value);
  // Must hold before the walk below, which dereferences the pointer.
  require(array != nullptr,
          "a record was decoded from a value that is neither an object nor an array");
  std::size_t index = 0;
  Info<Record>::each(
      record, [&](std::string_view name, const auto& field, bool may_be_absent, bool at_default) {
        // Elements are matched by position. Once the array has run out, each remaining member must
        // be optional and at its default.
        if (index < array->size()) {
          require(matches_field(field, (*array)[index]),
                  "a record element differs from the decoded value", name);
        } else {
          require(may_be_absent && at_default,
                  "a short array form was accepted without the member's default", name);
        }
        ++index;
      });
  // After the walk, index equals the number of declared members, so a longer array is caught here.
  // This applies to PublicJwk too, as skipping undeclared members concerns the object form.
  require(array->size() <= index, "an array form with more elements than members was accepted");
}

// A double's decimal text with its layout taken away, so that two spellings can be compared.
// 123.45 is "12345" with power 2, 0.00012 is "12" with power -4, and negative zero has no digits
// but keeps its sign.
struct DoubleText {
  bool negative = false;
  std::string digits;  // significant digits, no leading or trailing zeros; empty for zero
  int power = 0;       // power of ten of the first digit
};

// The canonical description of a double from its digits: plain with a fraction for a power
// from -5 to 15, otherwise d[.ddd]e+X / d[.ddd]e-X.
std::string build_description(const DoubleText& d) {
  std::string out = d.negative ? "-" : "";
  if (d.digits.empty()) return out + "0.0";
  if (d.power >= -5 && d.power <= 15) {
    // A power of p means p + 1 digits before the point, padded with zeros if there are fewer.
    // Digits "12" with power 3 give "1200" and, with nothing left for the fraction, "1200.0".
    if (d.power >= 0) {
      const auto whole = static_cast<std::size_t>(d.power) + 1;
      std::string integer = d.digits.substr(0, std::min(whole, d.digits.size()));
      integer.resize(whole, '0');
      const std::string fraction = d.digits.size() > whole ? d.digits.substr(whole) : "0";
      return out + integer + "." + fraction;
    }
    // Digits "12" with power -5 get four zeros after the point: "0.000012".
    return out + "0." + std::string(static_cast<std::size_t>(-d.power - 1), '0') + d.digits;
  }
  // The exponent has no padding and the point appears only with a second digit: "1e+16", "1.5e-7".
  out += d.digits.substr(0, 1);
  if (d.digits.size() > 1) out += "." + d.digits.substr(1);
  return out + "e" + (d.power < 0 ? "-" : "+") + std::to_string(std::abs(d.power));
}

// Reads a description back into sign, digits and power; traps on text of another shape.
DoubleText parse_description(std::string_view text) {
  DoubleText d;
  const std::string where(text);
  if (!text.empty() && text.front() == '-') {
    d.negative = true;
    text.remove_prefix(1);
  }
  std::string_view mantissa = text;
  int exponent = 0;
  if (const auto e = text.find('e'); e != std::string_view::npos) {
    mantissa = text.substr(0, e);
    std::string_view rest = text.substr(e + 1);
    require(!rest.empty() && (rest.front() == '+' || rest.front() == '-'),
            "a double description's exponent has no sign", where);
    const bool negative = rest.front() == '-';
    // The sign is taken off first because from_chars does not accept a leading plus.
    rest.remove_prefix(1);
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), exponent);
    require(ec == std::errc{} && end == rest.data() + rest.size(),
            "a double description's exponent is malformed", where);
    if (negative) exponent = -exponent;
  }
  // Without a point in the mantissa, the point counts as standing after its last digit.
  int point = static_cast<int>(mantissa.size());
  std::string all;
  for (std::size_t i = 0; i < mantissa.size(); ++i) {
    if (mantissa[i] == '.') {
      point = static_cast<int>(i);
    } else {
      require(mantissa[i] >= '0' && mantissa[i] <= '9',
              "a double description holds a stray character", where);
      all += mantissa[i];
    }
  }
  const auto first = all.find_first_not_of('0');
  // Zero returns before the power is worked out, keeping its sign, its empty digits and power 0.
  if (first == std::string::npos) return d;
  const auto last = all.find_last_not_of('0');
  d.digits = all.substr(first, last - first + 1);
  // For "0.00012" the point is at 1 and the first nonzero digit is at 4 among the collected
  // digits, so the power is 1 - 1 - 4 = -4. A written exponent is then added.
  d.power = point - 1 - static_cast<int>(first) + exponent;
  return d;
}

}  // namespace

// Writes a JSON string literal that decodes to the same text. With escape_all no character appears
// as itself and the text must be valid UTF-8; otherwise just the characters that JSON requires to
// be escaped are.
std::string render_string(std::string_view text, const Style& style) {
  std::string out = "\"";
  if (style.escape_all) {
    for (const std::uint32_t cp : code_points(text)) {
      // A slash needs no escape in JSON, so this is where the decoder gets to see the optional
      // "\/" form.
      if (cp == '/') {
        out += "\\/";
      } else if (cp == '"') {
        out += "\\\"";
      } else if (cp == '\\') {
        out += "\\\\";
      } else if (cp < 0x10000) {
        append_hex4(out, cp, true);
      } else {
        // Code points above U+FFFF need a surrogate pair. For U+1F600 the remainder is 0xF600,
        // whose upper bits give d83d and whose lower ten bits give de00.
        append_hex4(out, 0xD800 + ((cp - 0x10000) >> 10), false);
        append_hex4(out, 0xDC00 + ((cp - 0x10000) & 0x3FF), false);
      }
    }
    return out + "\"";
  }
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast matters where char is signed: bytes of 0x80 and above would be negative there
        // and be taken for control characters instead of being copied.
        if (static_cast<unsigned char>(c) < 0x20) {
          append_hex4(out, static_cast<unsigned char>(c), false);
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Puts the gap before and after each value, so nested elements need no spacing of their own. The
// gap before a closing bracket also covers empty containers, which become a bracket pair with
// white space inside.
std::string render_value(const JsonValue& value, const Style& style) {
  const std::string g = gap(style);
  std::string out = g;
  if (std::holds_alternative<std::nullptr_t>(value.value)) {
    out += "null";
  } else if (const auto* b = std::get_if<bool>(&value.value)) {
    out += *b ? "true" : "false";
  } else if (const auto* u = std::get_if<std::uint64_t>(&value.value)) {
    out += std::to_string(*u);
  } else if (const auto* i = std::get_if<std::int64_t>(&value.value)) {
    out += std::to_string(*i);
  } else if (const auto* d = std::get_if<double>(&value.value)) {
    out += render_double(*d, style);
  } else if (const auto* s = std::get_if<std::string>(&value.value)) {
    out += render_string(*s, style);
  } else if (const auto* array = std::get_if<JsonArray>(&value.value)) {
    out += "[";
    for (std::size_t k = 0; k < array->size(); ++k) {
      if (k > 0) out += ",";
      out += render_value((*array)[k], style);
    }
    out += g + "]";
  } else {
    const auto& object = std::get<JsonObject>(value.value);
    out += "{";
    bool first = true;
    for (const auto& [key, member] : object.members()) {
      if (!first) out += ",";
      first = false;
      const std::string name = g + render_string(key, style) + g + ":";
      // Writes the key first with null and then with its real value, relying on the decoder to
      // keep the last of two equal keys. The recursion does the same to nested objects.
      if (style.shadowed_keys) out += name + g + "null,";
      out += name + render_value(member, style);
    }
    out += g + "}";
  }
  return out + g;
}

// The envelope inside a Job is rendered through the Envelope overload below, by way of
// render_field.
std::string render_record(const Job& job, const Style& style) {
  return render_any_record(job, style);
}
std::string render_record(const Envelope& envelope, const Style& style) {
  return render_any_record(envelope, style);
}
std::string render_record(const Manifest& manifest, const Style& style) {
  return render_any_record(manifest, style);
}
std::string render_record(const PublicJwk& jwk, const Style& style) {
  return render_any_record(jwk, style);
}

// Strict equality for a round trip: the same alternative at each level, so an integer never equals
// a double of the same size. The index test also makes the std::get calls below valid, since both
// sides hold the same type.
bool same_value(const JsonValue& a, const JsonValue& b) {
  if (a.value.index() != b.value.index()) return false;
  if (const auto* x = std::get_if<double>(&a.value)) {
    // Comparing bits tells -0.0 from 0.0, which == on doubles would treat as equal.
    return std::bit_cast<std::uint64_t>(*x) ==
           std::bit_cast<std::uint64_t>(std::get<double>(b.value));
  }
  if (const auto* x = std::get_if<JsonArray>(&a.value)) {
    const auto& y = std::get<JsonArray>(b.value);
    if (x->size() != y.size()) return false;
    for (std::size_t i = 0; i < x->size(); ++i) {
      if (!same_value((*x)[i], y[i])) return false;
    }
    return true;
  }
  if (const auto* x = std::get_if<JsonObject>(&a.value)) {
    const auto& xm = x->members();
    const auto& ym = std::get<JsonObject>(b.value).members();
    if (xm.size() != ym.size()) return false;
    // Members are compared by position, which is enough because check_value_invariants demands
    // strictly ascending keys.
    for (std::size_t i = 0; i < xm.size(); ++i) {
      if (xm[i].first != ym[i].first || !same_value(xm[i].second, ym[i].second)) return false;
    }
    return true;
  }
  // Reached by null, booleans, integers and strings; the types that need bitwise or recursive
  // comparison have returned above.
  return a == b;
}

// Checks three things in turn: the text reads back as the same bits, it is laid out in the
// prescribed form, and it has no more digits than needed. The first alone would let "1e+00" pass
// for 1.0.
void check_double_description(double value) {
  require(std::isfinite(value), "a decoded double is not finite");
  const std::string text = json::format_double(value);
  double back = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
  require(ec == std::errc{} && end == text.data() + text.size(),
          "a double description does not read back", text);
  require(std::bit_cast<std::uint64_t>(back) == std::bit_cast<std::uint64_t>(value),
          "a double description reads back as another double", text);

  // Parsing drops the layout and rebuilding restores the prescribed one, so any other spelling
  // differs: "1e+07" comes back as "10000000.0".
  const DoubleText described = parse_description(text);
  require(build_description(described) == text,
          "a double description is not in its prescribed form", text);

  char buffer[64];
  const auto [shortest_end, shortest_ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  require(shortest_ec == std::errc{}, "to_chars failed");
  const DoubleText shortest = parse_description(std::string_view(buffer, shortest_end));
  // Compares the number of digits, not the digits: more than one shortest text can read back as
  // the same double, and the bitwise check above has already shown that this one does.
  require(described.digits.size() == shortest.digits.size() && described.power == shortest.power,
          "a double description is not the shortest round-trip form",
          text + " against " + std::string(buffer, shortest_end));
}

// Walks the whole value and checks what each alternative promises. Null, booleans and unsigned
// integers carry no rule beyond their type.
void check_value_invariants(const JsonValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value.value)) {
    // Gives every integer a single representation, on which same_value and matches_field depend
    // when they look at the alternative held.
    require(*i < 0, "a non-negative integer was decoded as a signed integer", std::to_string(*i));
  } else if (const auto* d = std::get_if<double>(&value.value)) {
    check_double_description(*d);
  } else if (const auto* s = std::get_if<std::string>(&value.value)) {
    require(is_valid_utf8(*s), "a decoded string is not valid UTF-8", printable(*s));
    check_string_description(*s);
  } else if (const auto* array = std::get_if<JsonArray>(&value.value)) {
    for (const auto& element : *array) check_value_invariants(element);
  } else if (const auto* object = std::get_if<JsonObject>(&value.value)) {
    const auto& members = object->members();
    for (std::size_t k = 0; k < members.size(); ++k) {
      require(is_valid_utf8(members[k].first), "a decoded key is not valid UTF-8",
              printable(members[k].first));
      check_string_description(members[k].first);
      if (k > 0) {
        // Strict order also rules out duplicate keys. std::string compares its characters as
        // unsigned bytes, so the order is that of the UTF-8 bytes.
        require(members[k - 1].first < members[k].first, "object keys are not strictly ascending",
                printable(members[k - 1].first) + " then " + printable(members[k].first));
      }
      // Compares addresses, so find must lead to the stored member itself and not to an equal
      // value under another key.
      require(object->find(members[k].first) == &members[k].second,
              "find does not return the member of its key", printable(members[k].first));
      check_value_invariants(members[k].second);
    }
  }
}

// The envelope field of a Job goes through matches_field to the Envelope overload below, so one
// call checks both records.
void check_record_matches_value(const Job& job, const JsonValue& value) {
  match_any_record(job, value);
}
void check_record_matches_value(const Envelope& envelope, const JsonValue& value) {
  match_any_record(envelope, value);
}
void check_record_matches_value(const Manifest& manifest, const JsonValue& value) {
  match_any_record(manifest, value);
}
void check_record_matches_value(const PublicJwk& jwk, const JsonValue& value) {
  match_any_record(jwk, value);
}

}  // namespace korvex::fuzz
