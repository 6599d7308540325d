// Syntax, limits and positions of the decoder, seen through the generic value.
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <string_view>

#include "records/decode_error_case.hpp"
#include "records/json_decoder.hpp"
#include "support/inputs.hpp"

namespace korvex {
namespace {

using test::ErrorCase;
using test::nested_arrays;

void expect_errors(std::span<const ErrorCase> cases) { test::expect_errors<JsonValue>(cases); }

TEST(JsonSyntax, StructureErrors) {
  const ErrorCase cases[] = {
      {"empty input", "", "EOF while parsing a value at line 1 column 0"},
      {"white space only", " \t\r", "EOF while parsing a value at line 1 column 3"},
      {"byte that starts no value", "x", "expected value at line 1 column 1"},
      {"leading plus", "+1", "expected value at line 1 column 1"},
      {"leading point", ".5", "expected value at line 1 column 1"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"array open at end", "[", "EOF while parsing a list at line 1 column 1"},
      {"array element at end", "[1", "EOF while parsing a list at line 1 column 2"},
      {"array without comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"array closed by brace", "[1}", "expected `,` or `]` at line 1 column 3"},
      {"array trailing comma", "[1, ]", "trailing comma at line 1 column 5"},
      {"array comma at end", "[1, ", "EOF while parsing a value at line 1 column 4"},
      {"array leading comma", "[,1]", "expected value at line 1 column 2"},
      {"object open at end", "{ ", "EOF while parsing an object at line 1 column 2"},
      {"object member at end", R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {"object key at end", R"({"a" )", "EOF while parsing an object at line 1 column 5"},
      {"object colon at end", R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {"object without colon", R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"object without comma", R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"object closed by bracket", R"({"a":1])", "expected `,` or `}` at line 1 column 7"},
      {"first key not a string", "{1:2}", "key must be a string at line 1 column 2"},
      {"later key not a string", R"({"a":1,b:2})", "key must be a string at line 1 column 8"},
      {"object trailing comma", R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"object comma at end", R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
      {"closing brace alone", "}", "expected value at line 1 column 1"},
      {"second top-level value", "1 2", "trailing characters at line 1 column 3"},
      {"text after the report", R"({"ok":true} x)", "trailing characters at line 1 column 13"},
      {"closing bracket after value", "[1]]", "trailing characters at line 1 column 4"},
  };
  expect_errors(cases);
}

TEST(JsonSyntax, LiteralErrors) {
  const ErrorCase cases[] = {
      {"true cut short", "tru", "EOF while parsing a value at line 1 column 3"},
      {"false cut short", "f", "EOF while parsing a value at line 1 column 1"},
      {"null with wrong letter", "nul1", "expected ident at line 1 column 4"},
      {"letter case matters", "trUe", "expected ident at line 1 column 3"},
      {"literal followed by a letter", "truex", "trailing characters at line 1 column 5"},
      {"literals without comma", "[true false]", "expected `,` or `]` at line 1 column 7"},
  };
  expect_errors(cases);
}

TEST(JsonSyntax, NumberErrors) {
  const std::string many_digits = "1" + std::string(400, '0');
  const ErrorCase cases[] = {
      {"leading zero", "01", "invalid number at line 1 column 2"},
      {"negative leading zero", "-01", "invalid number at line 1 column 3"},
      {"minus at end", "-", "EOF while parsing a value at line 1 column 1"},
      {"minus before letter", "-x", "invalid number at line 1 column 2"},
      {"minus before point", "-.5", "invalid number at line 1 column 2"},
      {"point at end", "1.", "EOF while parsing a value at line 1 column 2"},
      {"point before letter", "1.e5", "invalid number at line 1 column 3"},
      {"exponent at end", "1e", "EOF while parsing a value at line 1 column 2"},
      {"exponent sign at end", "1E-", "EOF while parsing a value at line 1 column 3"},
      {"exponent without digit", "1e+x", "invalid number at line 1 column 4"},
      {"number followed by letter", "12a", "trailing characters at line 1 column 3"},
      {"too large by exponent", "1e309", "number out of range at line 1 column 5"},
      {"too large negative", "[-2e308]", "number out of range at line 1 column 7"},
      {"too large by digits", many_digits, "number out of range at line 1 column 401"},
      {"huge exponent", "1e99999999999999999999", "number out of range at line 1 column 22"},
      {"huge fraction digits then exponent", "0.0001e313",
       "number out of range at line 1 column 10"},
  };
  expect_errors(cases);
}

TEST(JsonSyntax, StringErrors) {
  const ErrorCase cases[] = {
      {"raw tab", "\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"raw unit separator", "\"\x1f\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"raw line feed", "\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"end inside string", "\"abc", "EOF while parsing a string at line 1 column 4"},
      {"end after backslash", "\"\\", "EOF while parsing a string at line 1 column 2"},
      {"unknown escape", R"("\q")", "invalid escape at line 1 column 3"},
      {"upper-case escape letter", R"("\N")", "invalid escape at line 1 column 3"},
      {"non-hex digit, all four consumed", R"("\u12x4")", "invalid escape at line 1 column 7"},
      {"end inside hex digits", R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {"lone low surrogate", R"("\uDC00")",
       "lone leading surrogate in hex escape at line 1 column 7"},
      {"high surrogate before raw byte", R"("\uD800x")",
       "unexpected end of hex escape at line 1 column 8"},
      {"high surrogate before quote", R"("\uD800")",
       "unexpected end of hex escape at line 1 column 8"},
      {"high surrogate before other escape", R"("\uD800\n")",
       "unexpected end of hex escape at line 1 column 9"},
      {"end after high surrogate", R"("\uD800)", "EOF while parsing a string at line 1 column 7"},
      {"end after high surrogate's backslash", R"("\uD800\)",
       "EOF while parsing a string at line 1 column 8"},
      {"end inside low surrogate", R"("\uD800\uDC)",
       "EOF while parsing a string at line 1 column 11"},
      {"high surrogate before non-surrogate", R"("\uD800\u0041")",
       "lone leading surrogate in hex escape at line 1 column 13"},
      {"two high surrogates", R"("\uDBFF\uDBFF")",
       "lone leading surrogate in hex escape at line 1 column 13"},
      {"non-hex in low surrogate", R"("\uD800\uDCxx")", "invalid escape at line 1 column 13"},
      {"invalid byte", "\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"stray continuation byte", "\"a\x80\"", "invalid unicode code point at line 1 column 4"},
      {"overlong slash", "\"\xc0\xaf\"", "invalid unicode code point at line 1 column 4"},
      {"encoded surrogate", "\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"beyond U+10FFFF", "\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},
      {"sequence cut by the quote", "\"\xe2\x82\"",
       "invalid unicode code point at line 1 column 4"},
      {"sequence cut by an escape", "\"\xc3\\u00a9\"",
       "invalid unicode code point at line 1 column 9"},
      {"string key cut short", "{\"a", "EOF while parsing a string at line 1 column 3"},
  };
  expect_errors(cases);
}

TEST(JsonSyntax, PositionsCountLineFeedsOnly) {
  const ErrorCase cases[] = {
      {"line feeds", "\n\n  x", "expected value at line 3 column 3"},
      {"just after a line feed", "[1,\n", "EOF while parsing a value at line 2 column 0"},
      {"carriage return and line feed", "[1,\r\n x", "expected value at line 2 column 2"},
      {"carriage returns alone", "\r\rx", "expected value at line 1 column 3"},
      {"error on the third line", "[\n1\n2]", "expected `,` or `]` at line 3 column 1"},
      {"columns count bytes", "\"\xc3\xa9\" x", "trailing characters at line 1 column 6"},
      {"line feed inside a string value", "[\"a\\nb\",\n\"\\q\"]",
       "invalid escape at line 2 column 3"},
  };
  expect_errors(cases);
}

TEST(JsonSyntax, NestingLimit) {
  const std::string at_limit = nested_arrays(127);
  const std::string beyond = nested_arrays(128);
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += R"({"a":)";
  const std::string deep_open(1 << 20, '[');
  const std::string mixed = std::string(126, '[') + R"({"a":[]})" + std::string(126, ']');
  const ErrorCase cases[] = {
      {"127 nested arrays", at_limit, "(decoded)"},
      {"126 arrays around an object with an array", mixed,
       "recursion limit exceeded at line 1 column 132"},
      {"128 nested arrays", beyond, "recursion limit exceeded at line 1 column 128"},
      {"128 nested objects", objects, "recursion limit exceeded at line 1 column 636"},
      {"a mebibyte of open brackets", deep_open, "recursion limit exceeded at line 1 column 128"},
  };
  expect_errors(cases);
}

TEST(JsonValues, Numbers) {
  struct Case {
    const char* name;
    std::string_view input;
    JsonValue expected;
  };
  const Case cases[] = {
      {"zero", "0", {std::uint64_t{0}}},
      {"largest unsigned", "18446744073709551615", {std::uint64_t{18446744073709551615u}}},
      {"beyond unsigned", "18446744073709551616", {18446744073709551616.0}},
      {"negative", "-1", {std::int64_t{-1}}},
      {"most negative", "-9223372036854775808", {std::int64_t{-9223372036854775807 - 1}}},
      {"beyond signed", "-9223372036854775809", {-9223372036854775809.0}},
      {"fraction", "1.5", {1.5}},
      {"exponent makes a double", "1E2", {100.0}},
      {"negative exponent", "25e-4", {0.0025}},
      {"too small becomes zero", "1e-400", {0.0}},
      {"too small with large integer part", "1000e-330", {0.0}},
      {"zero with huge exponent", "0e99999999999999999999", {0.0}},
      {"huge negative exponent", "7e-99999999999999999999", {0.0}},
      {"largest double", "1.7976931348623157e308", {1.7976931348623157e308}},
      {"smallest subnormal", "5e-324", {5e-324}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode_json_value(c.input);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    EXPECT_EQ(*decoded, c.expected);
  }
}

TEST(JsonValues, NegativeZeroStaysNegative) {
  const std::string_view cases[] = {"-0", "-0.0", "-1e-400"};
  for (const auto input : cases) {
    SCOPED_TRACE(input);
    const auto decoded = decode_json_value(input);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    const double* value = std::get_if<double>(&decoded->value);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 0.0);
    EXPECT_TRUE(std::signbit(*value));
  }
}

TEST(JsonValues, Strings) {
  struct Case {
    const char* name;
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"simple escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"hex escapes of either case", R"("\u00e9\u00C9")", "\xc3\xa9\xc3\x89"},
      {"escaped U+0000", R"("a\u0000b")", std::string_view("a\0b", 3)},
      {"surrogate pair", R"("\uD83D\uDE00")", "\xf0\x9f\x98\x80"},
      {"raw UTF-8", "\"\xe2\x82\xac\xf0\x9f\x98\x80\"", "\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"raw DEL", "\"\x7f\"", "\x7f"},
      {"raw parts around escapes", R"("ab\ncd\u0041ef")", "ab\ncdAef"},
      {"empty", R"("")", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode_json_value(c.input);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    EXPECT_EQ(*decoded, JsonValue{std::string(c.expected)});
  }
}

TEST(JsonValues, ObjectsKeepTheLastOfARepeatedKeyInKeyOrder) {
  const auto decoded = decode_json_value(
      R"( {"ok": false, "b": [1, -2, 2.5, "s", null, {}], "a": true, "ok": true, "\u006fk": 7} )");
  ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
  const auto* object = std::get_if<JsonObject>(&decoded->value);
  ASSERT_NE(object, nullptr);

  ASSERT_EQ(object->size(), 3u);
  EXPECT_EQ(object->members()[0].first, "a");
  EXPECT_EQ(object->members()[1].first, "b");
  EXPECT_EQ(object->members()[2].first, "ok");
  const JsonValue* ok = object->find("ok");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(*ok, JsonValue{std::uint64_t{7}});
  EXPECT_EQ(object->find("c"), nullptr);

  const JsonArray expected_b{{std::uint64_t{1}}, {std::int64_t{-2}}, {2.5},
                             {std::string("s")}, {nullptr},          {JsonObject{}}};
  EXPECT_EQ(*object->find("b"), JsonValue{expected_b});
}

TEST(JsonValues, ReportWithRepeatedOkKeepsTheLaterOne) {
  const auto decoded = decode_json_value(R"({"ok":true,"ok":false})");
  ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
  const auto& object = std::get<JsonObject>(decoded->value);
  EXPECT_EQ(*object.find("ok"), JsonValue{false});
}

}  // namespace
}  // namespace korvex
