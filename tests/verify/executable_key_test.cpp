// The key that the built updater and korvex-app.dll carry in their resources, read from the
// files without running them.
#include "verify/executable_key.hpp"

#include <gtest/gtest.h>

#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

TEST(ExecutablePublisherKey, TheUpdaterAndTheDllCarryTheBuiltInKeyByteForByte) {
  const auto built_in = load_publisher_key();
  ASSERT_TRUE(built_in.has_value());
  for (const wchar_t* name : {L"Korvex-Updater.exe", L"korvex-app.dll"}) {
    SCOPED_TRACE(test::utf8(name));
    const auto text = executable_publisher_jwk(test::built_program(name));
    ASSERT_TRUE(text.has_value()) << text.error().message;
    ASSERT_TRUE(text->has_value());
    EXPECT_EQ(**text, PUBLISHER_JWK);
    const auto key = executable_publisher_key(test::built_program(name));
    ASSERT_TRUE(key.has_value()) << key.error().message;
    EXPECT_EQ(*key, std::optional<PublisherKey>(*built_in));
  }
}

TEST(ExecutablePublisherKey, AProgramOnTheKitHoldsTheKeyCompiledInAfterItsMarker) {
  for (const wchar_t* name : {L"korvex-kit-example-cpp.exe", L"Korvex-Updater.exe"}) {
    SCOPED_TRACE(test::utf8(name));
    const auto text = compiled_in_publisher_jwk(test::built_program(name));
    ASSERT_TRUE(text.has_value()) << text.error().message;
    EXPECT_EQ(*text, std::optional<std::string>(PUBLISHER_JWK));
  }
  const auto none = compiled_in_publisher_jwk(test::built_program(L"korvex_metadata_probe.dll"));
  ASSERT_TRUE(none.has_value()) << none.error().message;
  EXPECT_EQ(*none, std::nullopt);

  // The marker alone, or before a text that is no key, is not a key; two keys are an error.
  test::TempFolder folder;
  const std::string key = std::string(PUBLISHER_JWK);
  const std::string other =
      R"({"kty":"EC","crv":"P-256","x":"c_-Edlm7k3a7fy8tzBRLhQBv-fR10qHA6dgX-wg7_VU","y":"CIJ3bbFIBxLCLS6VJw4K8wxXE-qDiVGWKkdYxjiL1gY"})";
  struct Row {
    const char* name;
    std::string bytes;
    std::optional<std::string> expected;
    bool error;
  };
  const std::string marker = "korvex-publisher-jwk:";
  const Row rows[] = {
      {"a marker without a key", "MZ" + marker + std::string(1, '\0'), std::nullopt, false},
      {"a marker before a text that is no key", "MZ" + marker + "{\"kty\":\"EC\"}" + '\0',
       std::nullopt, false},
      {"the key twice", "MZ" + marker + key + '\0' + marker + key + '\0', key, false},
      {"two keys", "MZ" + marker + key + '\0' + marker + other + '\0', std::nullopt, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::wstring file = folder / L"program.exe";
    test::write_file(file, row.bytes);
    const auto text = compiled_in_publisher_jwk(file);
    if (row.error) {
      ASSERT_FALSE(text.has_value());
      EXPECT_EQ(text.error().message, "it holds two different keys");
    } else {
      ASSERT_TRUE(text.has_value()) << text.error().message;
      EXPECT_EQ(*text, row.expected);
    }
  }
}

TEST(ExecutablePublisherKey, AFileWithoutTheResourceHasNoneAndAFileThatIsNoProgramIsAnError) {
  const auto none = executable_publisher_key(test::built_program(L"korvex-release.exe"));
  ASSERT_TRUE(none.has_value()) << none.error().message;
  EXPECT_EQ(*none, std::nullopt);

  test::TempFolder folder;
  const std::wstring text_file = folder / L"not-a-program.exe";
  test::write_file(text_file, "{\"kty\":\"EC\"}");
  const auto not_a_program = executable_publisher_key(text_file);
  ASSERT_FALSE(not_a_program.has_value());
  EXPECT_TRUE(not_a_program.error().message.starts_with("cannot read its resources: "))
      << not_a_program.error().message;

  const auto missing = executable_publisher_key(folder / L"missing.exe");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().message.starts_with("cannot read its resources: "))
      << missing.error().message;
}

}  // namespace
}  // namespace korvex
