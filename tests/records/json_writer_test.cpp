#include "records/json_writer.hpp"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace korvex {
namespace {

TEST(RenderPrettyJson, ResultLayout) {
  const std::array<JsonMember, 4> members{{
      {"ok", true},
      {"code", std::string_view("installed")},
      {"message", std::string_view("Update installed and verified.")},
      {"version", std::string_view("2.4.0")},
  }};
  EXPECT_EQ(render_pretty_json(members),
            "{\n  \"ok\": true,\n  \"code\": \"installed\",\n  \"message\": \"Update installed "
            "and verified.\",\n  \"version\": \"2.4.0\"\n}");
  const std::array<JsonMember, 2> failure{{{"ok", false}, {"version", nullptr}}};
  EXPECT_EQ(render_pretty_json(failure), "{\n  \"ok\": false,\n  \"version\": null\n}");
}

TEST(RenderPrettyJson, NumbersInDecimal) {
  struct Case {
    std::uint64_t number;
    const char* written;
  };
  const Case cases[] = {{0, "0"},
                        {1, "1"},
                        {2147483648u, "2147483648"},
                        {18446744073709551615u, "18446744073709551615"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const std::array<JsonMember, 2> members{{{"size", c.number}, {"ok", true}}};
    EXPECT_EQ(render_pretty_json(members),
              std::string("{\n  \"size\": ") + c.written + ",\n  \"ok\": true\n}");
  }
}

TEST(RenderPrettyJson, StringEscapes) {
  struct Case {
    const char* name;
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"empty", "", R"("")"},
      {"windows_path", "C:\\Korvex\\Korvex.exe", R"("C:\\Korvex\\Korvex.exe")"},
      {"quote", "say \"hi\"", R"("say \"hi\"")"},
      {"tab_cr_lf", "a\tb\rc\nd", R"("a\tb\rc\nd")"},
      {"backspace_formfeed", "\b\f", R"("\b\f")"},
      {"escape_and_one", "\x1b\x01", R"("\u001b\u0001")"},
      {"nul", std::string("\0", 1), R"("\u0000")"},
      {"unit_separator", "\x1f", R"("\u001f")"},
      {"solidus_and_delete_unchanged", "/\x7f", "\"/\x7f\""},
      {"utf8_unchanged", "caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"invalid_utf8_unchanged", "\xFF\xFE", "\"\xFF\xFE\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::array<JsonMember, 1> members{{{"message", std::string_view(c.text)}}};
    EXPECT_EQ(render_pretty_json(members), "{\n  \"message\": " + c.written + "\n}");
  }
}

TEST(RenderJsonLine, OneObjectOnOneLine) {
  const std::array<JsonMember, 5> members{{
      {"version", std::string_view("2.0.0")},
      {"code", nullptr},
      {"message", std::string_view("a \"b\"\n")},
      {"refused", false},
      {"failures", std::uint64_t{4294967295u}},
  }};
  EXPECT_EQ(render_json_line(members),
            R"({"version": "2.0.0", "code": null, "message": "a \"b\"\n", "refused": false, )"
            R"("failures": 4294967295})");
  EXPECT_EQ(render_json_line({}), "{}");
}

TEST(RenderPrettyJson, NestsRenderedObjectsAndArrays) {
  const std::array<JsonMember, 1> release{{{"version", std::string_view("2.0.0")}}};
  const std::string line = render_json_line(release);
  struct Case {
    const char* name;
    std::vector<std::string> elements;
    std::string written;
  };
  const Case cases[] = {
      {"no_elements", {}, "{\n  \"handed_over\": {\"version\": \"2.0.0\"},\n  \"releases\": []\n}"},
      {"one_element",
       {line},
       "{\n  \"handed_over\": {\"version\": \"2.0.0\"},\n  \"releases\": [\n    "
       "{\"version\": \"2.0.0\"}\n  ]\n}"},
      {"two_elements",
       {line, "{}"},
       "{\n  \"handed_over\": {\"version\": \"2.0.0\"},\n  \"releases\": [\n    "
       "{\"version\": \"2.0.0\"},\n    {}\n  ]\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string array = render_pretty_json_array(c.elements);
    const std::array<JsonMember, 2> members{{
        {"handed_over", JsonText(line)},
        {"releases", JsonText(array)},
    }};
    EXPECT_EQ(render_pretty_json(members), c.written);
  }
}

}  // namespace
}  // namespace korvex
