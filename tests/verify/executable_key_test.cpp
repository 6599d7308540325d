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
    ASSERT_TRUE(text.has_value()) << text.error();
    ASSERT_TRUE(text->has_value());
    EXPECT_EQ(**text, PUBLISHER_JWK);
    const auto key = executable_publisher_key(test::built_program(name));
    ASSERT_TRUE(key.has_value()) << key.error();
    EXPECT_EQ(*key, std::optional<PublisherKey>(*built_in));
  }
}

TEST(ExecutablePublisherKey, AFileWithoutTheResourceHasNoneAndAFileThatIsNoProgramIsAnError) {
  const auto none = executable_publisher_key(test::built_program(L"korvex-release.exe"));
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_EQ(*none, std::nullopt);

  test::TempFolder folder;
  const std::wstring text_file = folder / L"not-a-program.exe";
  test::write_file(text_file, "{\"kty\":\"EC\"}");
  const auto not_a_program = executable_publisher_key(text_file);
  ASSERT_FALSE(not_a_program.has_value());
  EXPECT_TRUE(not_a_program.error().starts_with("cannot read its resources: "))
      << not_a_program.error();

  const auto missing = executable_publisher_key(folder / L"missing.exe");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("cannot read its resources: ")) << missing.error();
}

}  // namespace
}  // namespace korvex
