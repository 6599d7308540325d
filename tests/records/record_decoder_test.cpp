// The four records: member matching, kinds, defaults, both forms and their error texts.
#include <algorithm>
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/decode_error_case.hpp"
#include "records/json_decoder.hpp"

namespace korvex {
namespace {

using test::ErrorCase;
using test::expect_errors;

constexpr std::string_view job_members =
    "`schema`, `channel`, `parent_pid`, `target_exe`, `staged_exe`, `envelope`, `result_path`, "
    "`relaunch`";

TEST(JobDecoding, JobTexts) {
  const std::string unknown = "unknown field `bogus`, expected one of " + std::string(job_members);
  const std::string unknown_at_19 = unknown + " at line 1 column 19";
  const std::string unknown_at_20 = unknown + " at line 1 column 20";
  const ErrorCase cases[] = {
      {"empty file", "", "EOF while parsing a value at line 1 column 0"},
      {"opening brace and line feed", "{\n", "EOF while parsing an object at line 2 column 0"},
      {"empty object", "{}", "missing field `schema` at line 1 column 2"},
      {"unknown member", R"({"schema":1,"bogus":2})", unknown_at_19},
      {"unknown member, space before colon", R"({"schema":1,"bogus" :2})", unknown_at_20},
      {"duplicate member", R"({"schema":1,"schema":2})",
       "duplicate field `schema` at line 1 column 20"},
      {"array for u32", R"({"schema": [1]})",
       "invalid type: sequence, expected u32 at line 1 column 11"},
      {"string for u32", R"({"schema":"1"})",
       "invalid type: string \"1\", expected u32 at line 1 column 13"},
      {"missing colon", R"({"schema" 1})", "expected `:` at line 1 column 11"},
      {"missing comma", R"({"schema":1 "channel":"x"})", "expected `,` or `}` at line 1 column 13"},
      {"trailing comma", R"({"schema":1,})", "trailing comma at line 1 column 13"},
      {"unquoted key", R"({schema:1})", "key must be a string at line 1 column 2"},
      {"leading zero", R"({"schema":01})", "invalid number at line 1 column 12"},
      {"empty array", "[]",
       "invalid length 0, expected struct Job with 8 elements at line 1 column 2"},
      {"array of one, channel defaulted", "[1]",
       "invalid length 2, expected struct Job with 8 elements at line 1 column 3"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  };
  expect_errors<Job>(cases);
}

constexpr std::string_view complete_job =
    R"({"schema":1,"channel":"beta","parent_pid":4242,"target_exe":"C:\\Korvex\\Korvex.exe",)"
    R"("staged_exe":"C:\\Jobs\\new.exe","envelope":{"status":"available","payload":"cGF5",)"
    R"("signature":"c2ln"},"result_path":"C:\\Jobs\\update-result.json","relaunch":true})";

Job expected_complete_job() {
  return Job{
      .schema = 1,
      .channel = "beta",
      .parent_pid = 4242,
      .target_exe = "C:\\Korvex\\Korvex.exe",
      .staged_exe = "C:\\Jobs\\new.exe",
      .envelope = {.status = "available", .payload = "cGF5", .signature = "c2ln"},
      .result_path = "C:\\Jobs\\update-result.json",
      .relaunch = true,
  };
}

TEST(JobDecoding, DecodesEveryForm) {
  struct Case {
    const char* name;
    std::string input;
    Job expected;
  };
  Job defaulted = expected_complete_job();
  defaulted.channel = "stable";
  defaulted.relaunch = false;
  Job array_defaulted = expected_complete_job();
  array_defaulted.relaunch = false;
  const Case cases[] = {
      {"object", std::string(complete_job), expected_complete_job()},
      {"object with white space around it", " \r\n\t" + std::string(complete_job) + "\n \t\r",
       expected_complete_job()},
      {"members in another order, white space between tokens",
       R"({ "relaunch" : true , "result_path" : "C:\\Jobs\\update-result.json" ,
            "envelope" : [ "available" , "cGF5" , "c2ln" ] , "staged_exe" : "C:\\Jobs\\new.exe" ,
            "target_exe" : "C:\\Korvex\\Korvex.exe" , "parent_pid" : 4242 , "channel" : "beta" ,
            "schema" : 1 })",
       expected_complete_job()},
      {"without channel and relaunch",
       R"({"schema":1,"parent_pid":4242,"target_exe":"C:\\Korvex\\Korvex.exe",)"
       R"("staged_exe":"C:\\Jobs\\new.exe","envelope":{"status":"available","payload":"cGF5",)"
       R"("signature":"c2ln"},"result_path":"C:\\Jobs\\update-result.json"})",
       defaulted},
      {"array form",
       R"([1,"beta",4242,"C:\\Korvex\\Korvex.exe","C:\\Jobs\\new.exe",)"
       R"({"status":"available","payload":"cGF5","signature":"c2ln"},"C:\\Jobs\\update-result.json",true])",
       expected_complete_job()},
      {"array form without relaunch",
       R"([1,"beta",4242,"C:\\Korvex\\Korvex.exe","C:\\Jobs\\new.exe",)"
       R"(["available","cGF5","c2ln"],"C:\\Jobs\\update-result.json"])",
       array_defaulted},
      {"key written with an escape",
       R"({"sch\u0065ma":1,"channel":"beta","parent_pid":4242,"target_exe":"C:\\Korvex\\Korvex.exe",)"
       R"("staged_exe":"C:\\Jobs\\new.exe","envelope":{"status":"available","payload":"cGF5",)"
       R"("signature":"c2ln"},"result_path":"C:\\Jobs\\update-result.json","relaunch":true})",
       expected_complete_job()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode_record<Job>(c.input);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    EXPECT_EQ(*decoded, c.expected);
  }
}

TEST(JobDecoding, EveryProperPrefixOfAJobFailsWithinItsInput) {
  for (std::size_t length = 0; length < complete_job.size(); ++length) {
    const auto decoded = decode_record<Job>(complete_job.substr(0, length));
    ASSERT_FALSE(decoded.has_value()) << length;
    EXPECT_EQ(decoded.error().line, 1u) << length;
    EXPECT_LE(decoded.error().column, length) << decoded.error().text();
  }
}

TEST(JobDecoding, MemberKinds) {
  const ErrorCase cases[] = {
      {"u32 above range", R"({"schema":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
      {"u32 far above range", R"({"parent_pid":18446744073709551615})",
       "invalid value: integer `18446744073709551615`, expected u32 at line 1 column 34"},
      {"u32 negative", R"({"schema":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 12"},
      {"u32 most negative", R"({"schema":-9223372036854775808})",
       "invalid value: integer `-9223372036854775808`, expected u32 at line 1 column 30"},
      {"u32 as double", R"({"schema":1.0})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 13"},
      {"u32 as boolean", R"({"schema":true})",
       "invalid type: boolean `true`, expected u32 at line 1 column 14"},
      {"u32 as object, before its brace", "{\"schema\": \n {\"a\":1}}",
       "invalid type: map, expected u32 at line 2 column 1"},
      {"u32 at end", R"({"schema": )", "EOF while parsing a value at line 1 column 11"},
      {"u32 as no value", R"({"schema":x})", "expected value at line 1 column 11"},
      // Beyond the table below: a wrong value after another member, the other path member,
      // and a string that spells a boolean.
      {"string as null", R"({"schema":1,"channel":null})",
       "invalid type: null, expected a string at line 1 column 26"},
      {"path as null", R"({"result_path":null})",
       "invalid type: null, expected path string at line 1 column 19"},
      {"boolean as string", R"({"relaunch":"true"})",
       "invalid type: string \"true\", expected a boolean at line 1 column 18"},
      {"top level integer", "5",
       "invalid type: integer `5`, expected struct Job at line 1 column 1"},
      {"top level null after white space", " \nnull",
       "invalid type: null, expected struct Job at line 2 column 4"},
  };
  expect_errors<Job>(cases);
}

// Every kind of member refuses a value of every other type, naming what it found and what
// it expected, and pointing just past a scalar or at the bracket that opens a container.
TEST(JobDecoding, EachMemberKindRefusesTheOtherTypes) {
  struct Kind {
    const char* member;
    const char* expected;
    std::vector<std::string_view> own;  // the values it takes, or reads in another form
  };
  const Kind kinds[] = {
      {"schema", "u32", {"integer"}},
      {"channel", "a string", {"string"}},
      {"target_exe", "path string", {"string"}},
      {"relaunch", "a boolean", {"boolean"}},
      {"envelope", "struct Envelope", {"map", "sequence"}},
  };
  struct Value {
    std::string_view type;
    std::string_view text;
    std::string_view found;
    bool container;
  };
  const Value values[] = {
      {"null", "null", "null", false},
      {"integer", "5", "integer `5`", false},
      {"string", R"("x")", R"(string "x")", false},
      {"boolean", "false", "boolean `false`", false},
      {"sequence", R"(["beta"])", "sequence", true},
      {"map", R"({"a":1})", "map", true},
  };
  for (const Kind& kind : kinds) {
    for (const Value& value : values) {
      if (std::ranges::find(kind.own, value.type) != kind.own.end()) continue;
      SCOPED_TRACE(std::string(kind.member) + " as " + std::string(value.type));
      const std::string before = "{\"" + std::string(kind.member) + "\":";
      const std::size_t column = before.size() + (value.container ? 0 : value.text.size());
      const auto decoded = decode_record<Job>(before + std::string(value.text) + "}");
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error().text(), "invalid type: " + std::string(value.found) +
                                            ", expected " + kind.expected + " at line 1 column " +
                                            std::to_string(column));
    }
  }
}

TEST(JobDecoding, SyntaxErrorsInsideWrongValuesWin) {
  const ErrorCase cases[] = {
      {"string with raw tab", "{\"schema\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},
      {"string with bad escape", R"({"relaunch":"\q"})", "invalid escape at line 1 column 15"},
      {"literal misspelled", R"({"schema":tru})", "expected ident at line 1 column 14"},
      {"literal cut short", R"({"relaunch":nul)", "EOF while parsing a value at line 1 column 15"},
      {"number cut short", R"({"channel":1.})", "invalid number at line 1 column 14"},
      {"number too large", R"({"schema":1e999})", "number out of range at line 1 column 15"},
      {"invalid UTF-8 in wrong string", "{\"schema\":\"\xff\"}",
       "invalid unicode code point at line 1 column 13"},
  };
  expect_errors<Job>(cases);
}

TEST(JobDecoding, MembersAreMatchedExactly) {
  const ErrorCase cases[] = {
      {"letter case matters", R"({"Schema":1})",
       "unknown field `Schema`, expected one of `schema`, `channel`, `parent_pid`, `target_exe`, "
       "`staged_exe`, `envelope`, `result_path`, `relaunch` at line 1 column 9"},
      {"unknown key as read, escapes resolved", R"({"ver\u0073ion":"1.0.0"})",
       "unknown field `version`, expected one of `schema`, `channel`, `parent_pid`, `target_exe`, "
       "`staged_exe`, `envelope`, `result_path`, `relaunch` at line 1 column 15"},
      {"unknown member before its colon at end", R"({"bogus")",
       "unknown field `bogus`, expected one of `schema`, `channel`, `parent_pid`, `target_exe`, "
       "`staged_exe`, `envelope`, `result_path`, `relaunch` at line 1 column 8"},
      {"duplicate found before its value", R"({"relaunch":true,"relaunch" : nonsense})",
       "duplicate field `relaunch` at line 1 column 28"},
      {"duplicate written with an escape", R"({"schema":1,"\u0073chema":1})",
       "duplicate field `schema` at line 1 column 25"},
      {"duplicate of a defaulted member", R"({"channel":"beta","channel":"beta"})",
       "duplicate field `channel` at line 1 column 27"},
      {"first missing in declaration order", R"({"schema":1,"relaunch":true,"channel":"x"})",
       "missing field `parent_pid` at line 1 column 42"},
      {"missing found after the closing brace", "{\"schema\":1,\"parent_pid\":2\n}",
       "missing field `target_exe` at line 2 column 1"},
      {"null is not absent", R"({"schema":1,"relaunch":null})",
       "invalid type: null, expected a boolean at line 1 column 27"},
  };
  expect_errors<Job>(cases);
}

TEST(JobDecoding, ArrayForm) {
  // 39 bytes: the eight members of a job, the array left open.
  const std::string eight = R"([1,"s",2,"t","u",["a","p","g"],"r",true)";
  const std::string six_then_end = R"([1,"s",2,"t","u",["a","p","g"]])";
  const std::string eight_closed = eight + "]";
  const std::string ninth_element = eight + ",false]";
  const std::string comma_then_bracket = eight + ",]";
  const std::string comma_then_end = eight + ",";
  const std::string eight_then_end = eight;
  const std::string eight_then_letter = eight + " x";
  const std::string closed_twice = eight + "]]";
  const ErrorCase cases[] = {
      {"eight elements", eight_closed, "(decoded)"},
      {"seven elements, relaunch defaulted", R"([1,"s",2,"t","u",["a","p","g"],"r"])", "(decoded)"},
      {"ends before a required member", six_then_end,
       "invalid length 6, expected struct Job with 8 elements at line 1 column 31"},
      {"channel given, ends before parent_pid", R"([1,"beta"])",
       "invalid length 2, expected struct Job with 8 elements at line 1 column 10"},
      {"ends after parent_pid", "[1 ,\"beta\", 42\n]",
       "invalid length 3, expected struct Job with 8 elements at line 2 column 1"},
      {"a ninth element", ninth_element, "trailing characters at line 1 column 41"},
      {"comma then bracket after the last", comma_then_bracket,
       "trailing comma at line 1 column 41"},
      {"comma then end after the last", comma_then_end, "trailing characters at line 1 column 40"},
      {"end after the last", eight_then_end, "EOF while parsing a list at line 1 column 39"},
      {"another byte after the last", eight_then_letter, "trailing characters at line 1 column 41"},
      {"text after the array", closed_twice, "trailing characters at line 1 column 41"},
      {"open at end", "[", "EOF while parsing a list at line 1 column 1"},
      {"comma at end", "[1,", "EOF while parsing a value at line 1 column 3"},
      {"trailing comma among members", "[1,]", "trailing comma at line 1 column 4"},
      {"elements without comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"null element is not absent", "[1, null]",
       "invalid type: null, expected a string at line 1 column 8"},
      {"wrong element kind", R"([1,"s","2"])",
       "invalid type: string \"2\", expected u32 at line 1 column 10"},
      {"nested envelope too short", R"([1,"s",2,"t","u",["a"]])",
       "invalid length 1, expected struct Envelope with 3 elements at line 1 column 22"},
      {"nested envelope too long", R"([1,"s",2,"t","u",["a","p","g","x"]])",
       "trailing characters at line 1 column 31"},
  };
  expect_errors<Job>(cases);
}

TEST(EnvelopeDecoding, ErrorsKeepTheirPositionInTheJob) {
  const ErrorCase cases[] = {
      {"unknown member", "{\"schema\":1,\n\"envelope\":{\"status\":\"a\",\n  \"extra\":1}}",
       "unknown field `extra`, expected one of `status`, `payload`, `signature` at line 3 column "
       "9"},
      {"missing member", R"({"envelope":{"status":"a"}})",
       "missing field `payload` at line 1 column 26"},
      {"duplicate member", R"({"envelope":{"status":"a","status":"b"}})",
       "duplicate field `status` at line 1 column 34"},
      {"wrong kind", "{\"envelope\":{\n\"payload\":7}}",
       "invalid type: integer `7`, expected a string at line 2 column 11"},
      {"open at end", R"({"envelope":{)", "EOF while parsing an object at line 1 column 13"},
  };
  expect_errors<Job>(cases);
}

TEST(EnvelopeDecoding, StandsAloneToo) {
  const ErrorCase cases[] = {
      {"object", R"({"status":"available","payload":"p","signature":"s"})", "(decoded)"},
      {"array", R"(["available","p","s"])", "(decoded)"},
      {"top level string", R"("x")",
       "invalid type: string \"x\", expected struct Envelope at line 1 column 3"},
      {"empty array", "[ ]",
       "invalid length 0, expected struct Envelope with 3 elements at line 1 column 3"},
  };
  expect_errors<Envelope>(cases);
}

constexpr std::string_view complete_manifest =
    R"({"schema":1,"channel":"stable","platform":"windows-x64","version":"1.2.3",)"
    R"("url":"https://example.com/Korvex.exe","size":18446744073709551615,)"
    R"("sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",)"
    R"("published_at":"2024-05-01T12:00:00Z"})";

TEST(ManifestDecoding, DecodesIntoItsFields) {
  const auto decoded = decode_record<Manifest>(complete_manifest);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
  const Manifest expected{
      .schema = 1,
      .channel = "stable",
      .platform = "windows-x64",
      .version = "1.2.3",
      .url = "https://example.com/Korvex.exe",
      .size = 18446744073709551615u,
      .sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
      .published_at = "2024-05-01T12:00:00Z",
  };
  EXPECT_EQ(*decoded, expected);
}

TEST(ManifestDecoding, Errors) {
  const ErrorCase cases[] = {
      {"undeclared member", R"({"schema":1,"signature":"x"})",
       "unknown field `signature`, expected one of `schema`, `channel`, `platform`, `version`, "
       "`url`, "
       "`size`, `sha256`, `published_at` at line 1 column 23"},
      {"u64 above range", R"({"size":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 28"},
      {"u64 negative zero", R"({"size":-0})",
       "invalid type: floating point `-0.0`, expected u64 at line 1 column 10"},
      {"u64 negative", R"({"size":-5})",
       "invalid value: integer `-5`, expected u64 at line 1 column 10"},
      {"u64 as double", R"({"size":1e3})",
       "invalid type: floating point `1000.0`, expected u64 at line 1 column 11"},
      {"u32 largest", R"({"schema":4294967295})", "missing field `channel` at line 1 column 21"},
      {"last member missing",
       R"({"schema":1,"channel":"stable","platform":"windows-x64","version":"1.2.3",)"
       R"("url":"u","size":1,"sha256":"h"})",
       "missing field `published_at` at line 1 column 106"},
      {"array too short", R"([1,"stable","windows-x64","1.2.3","u"])",
       "invalid length 5, expected struct Manifest with 8 elements at line 1 column 38"},
      {"missing member found before the text after it", R"({"schema":1} x)",
       "missing field `channel` at line 1 column 12"},
  };
  expect_errors<Manifest>(cases);
}

TEST(ManifestDecoding, TextAfterAComplete) {
  const std::string followed = std::string(complete_manifest) + "\n}";
  const std::string spaced = std::string(complete_manifest) + " \t\r\n";
  const ErrorCase cases[] = {
      {"followed by white space", spaced, "(decoded)"},
      {"followed by a brace", followed, "trailing characters at line 2 column 1"},
  };
  expect_errors<Manifest>(cases);
}

std::string jwk_with_extra(std::string_view extra) {
  return R"({"kty":"EC",)" + std::string(extra) + R"(,"crv":"P-256","x":"X","y":"Y"})";
}

TEST(PublicJwkDecoding, SkipsUnknownMembersThatAreWellFormed) {
  const std::string alg_and_use = jwk_with_extra(R"("alg":"ES256","use":"sig")");
  const std::string nested =
      jwk_with_extra(R"("ext":{"a":[1,-2.5e3,{"b":null}],"c":true},"ext":"again")");
  const std::string deepest =
      jwk_with_extra(R"("d":)" + std::string(126, '[') + std::string(126, ']'));
  const std::string too_deep =
      jwk_with_extra(R"("d":)" + std::string(127, '[') + std::string(127, ']'));
  const std::string trailing_comma = jwk_with_extra(R"("kid":[1,])");
  const std::string bad_escape = jwk_with_extra(R"("kid":"\q")");
  const std::string no_colon = jwk_with_extra(R"("kid" 1)");
  const std::string bad_literal = jwk_with_extra(R"("kid":nope)");
  const std::string bad_key = jwk_with_extra(R"("kid":{1:2})");
  const ErrorCase cases[] = {
      {"alg and use", alg_and_use, "(decoded)"},
      {"nested and repeated unknown members", nested, "(decoded)"},
      {"126 nested arrays inside the key", deepest, "(decoded)"},
      {"127 nested arrays inside the key", too_deep,
       "recursion limit exceeded at line 1 column 143"},
      {"malformed array", trailing_comma, "trailing comma at line 1 column 22"},
      {"malformed string", bad_escape, "invalid escape at line 1 column 21"},
      {"missing colon", no_colon, "expected `:` at line 1 column 19"},
      {"malformed literal", bad_literal, "expected ident at line 1 column 20"},
      {"malformed nested key", bad_key, "key must be a string at line 1 column 20"},
      {"unknown member at end", R"({"kid")", "EOF while parsing an object at line 1 column 6"},
      {"duplicate known member", R"({"kty":"EC","kty":"EC"})",
       "duplicate field `kty` at line 1 column 17"},
      {"missing coordinate", R"({"kty":"EC","crv":"P-256","x":"X","alg":"ES256"})",
       "missing field `y` at line 1 column 48"},
      {"array form does not skip", R"(["EC","P-256","X","Y","ES256"])",
       "trailing characters at line 1 column 23"},
      {"coordinate as null", R"({"x":null})",
       "invalid type: null, expected a string at line 1 column 9"},
  };
  expect_errors<PublicJwk>(cases);
}

TEST(PublicJwkDecoding, IgnoresTheSkippedMembers) {
  const auto plain = decode_record<PublicJwk>(R"({"kty":"EC","crv":"P-256","x":"X","y":"Y"})");
  const auto extended = decode_record<PublicJwk>(jwk_with_extra(R"("kid":"k","use":["sig"])"));
  ASSERT_TRUE(plain.has_value()) << plain.error().text();
  ASSERT_TRUE(extended.has_value()) << extended.error().text();
  EXPECT_EQ(*plain, (PublicJwk{.kty = "EC", .crv = "P-256", .x = "X", .y = "Y"}));
  EXPECT_EQ(*extended, *plain);
}

TEST(UpdateResultDecoding, DecodesBothShapesThatTheUpdaterWrites) {
  struct Case {
    const char* name;
    std::string_view text;
    UpdateResult expected;
  };
  const Case cases[] = {
      {"installed",
       "{\n  \"ok\": true,\n  \"code\": \"installed\",\n  \"message\": \"Update installed and "
       "verified.\",\n  \"version\": \"2.4.0\"\n}",
       {true, "installed", "Update installed and verified.", "2.4.0"}},
      {"failed, version null",
       R"({"ok":false,"code":"invalid_manifest","message":"Release URL must use HTTPS.",)"
       R"("version":null})",
       {false, "invalid_manifest", "Release URL must use HTTPS.", std::nullopt}},
      {"escapes in the message",
       R"({"ok":false,"code":"install_failed","message":"a \"b\"\\c\u0001","version":null})",
       {false, "install_failed", "a \"b\"\\c\x01", std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode_record<UpdateResult>(c.text);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    EXPECT_EQ(*decoded, c.expected);
  }
}

TEST(UpdateResultDecoding, AnythingButTheFourMembersIsRefused) {
  constexpr std::string_view members = "`ok`, `code`, `message`, `version`";
  const std::string extra =
      "unknown field `extra`, expected one of " + std::string(members) + " at line 1 column 59";
  const ErrorCase cases[] = {
      {"version missing", R"({"ok":false,"code":"x","message":"m"})",
       "missing field `version` at line 1 column 37"},
      {"an extra member", R"({"ok":false,"code":"x","message":"m","version":null,"extra":1})",
       extra},
      {"version a number", R"({"ok":true,"code":"x","message":"m","version":2})",
       "invalid type: integer `2`, expected a string at line 1 column 47"},
      {"version true", R"({"ok":true,"code":"x","message":"m","version":true})",
       "invalid type: boolean `true`, expected a string at line 1 column 50"},
      {"code null", R"({"ok":true,"code":null,"message":"m","version":null})",
       "invalid type: null, expected a string at line 1 column 22"},
      {"ok as a string", R"({"ok":"true","code":"x","message":"m","version":null})",
       "invalid type: string \"true\", expected a boolean at line 1 column 12"},
      {"duplicate ok", R"({"ok":false,"ok":true,"code":"x","message":"m","version":null})",
       "duplicate field `ok` at line 1 column 16"},
      {"text after the object", R"({"ok":false,"code":"x","message":"m","version":null} x)",
       "trailing characters at line 1 column 54"},
      {"not an object", R"("installed")",
       "invalid type: string \"installed\", expected struct UpdateResult at line 1 column 11"},
  };
  expect_errors<UpdateResult>(cases);
}

}  // namespace
}  // namespace korvex
