// Which keys a refreshed updater and DLL may bring, for kits built with either key: the
// build's updater and DLL (the development key, in a build of the tests) and the updater
// and DLL built with the rotation's test key.
#include "app/internal/carried_keys.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "support/release_signing.hpp"
#include "support/windows_test_support.hpp"
#include "verify/key_fingerprint.hpp"
#include "verify/publisher_key.hpp"

namespace korvex {
namespace {

constexpr const char* kNoStatement =
    "the embedded Korvex-Updater.exe is built with key f095573ab71c0893, the installed one with "
    "key 720db3677b439f80 (the development key), and Korvex.exe carries no key rotation "
    "statement for them";

std::string refusal_of(const RefusalOr<void>& checked) {
  return checked ? std::string() : checked.error().message;
}

TEST(CarriedKeys, AnUpdaterWithAnotherKeyNeedsTheNewKeysStatementFromTheInstalledKey) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  const auto development = test::development_signing_key();
  const auto rotation = test::rotation_signing_key();
  const auto other = test::generate_signing_key();
  ASSERT_TRUE(development && rotation && other);
  const PublisherKey d = development->public_key();
  const PublisherKey r = rotation->public_key();
  const std::wstring development_updater = test::built_program(L"Korvex-Updater.exe");
  const std::wstring rotation_updater = test::built_program(L"korvex-test-updater-1.1.0.exe");
  const std::string other_fingerprint = key_fingerprint(other->public_key()).short_text();

  struct Case {
    const char* name;
    const std::wstring* installed;
    const std::wstring* carried;
    std::optional<std::string> statement;
    const PublisherKey* kit;
    std::string refusal;  // empty: put in place
  };
  const Case cases[] = {
      {"the_same_key", &development_updater, &development_updater, std::nullopt, &d, ""},
      {"rotation_with_its_statement", &development_updater, &rotation_updater,
       test::key_rotation_statement(d, r, *rotation), &r, ""},
      {"rotation_into_a_development_kit", &development_updater, &rotation_updater,
       test::key_rotation_statement(d, r, *rotation), &d, ""},
      {"no_statement", &development_updater, &rotation_updater, std::nullopt, &r, kNoStatement},
      {"statement_signed_by_the_old_key", &development_updater, &rotation_updater,
       test::key_rotation_statement(d, r, *development), &r,
       "the embedded Korvex-Updater.exe is built with key f095573ab71c0893, the installed one "
       "with key 720db3677b439f80 (the development key): the key rotation statement is not "
       "signed with key f095573ab71c0893"},
      {"statement_from_another_key", &development_updater, &rotation_updater,
       test::key_rotation_statement(other->public_key(), r, *rotation), &r,
       "the embedded Korvex-Updater.exe is built with key f095573ab71c0893, the installed one "
       "with key 720db3677b439f80 (the development key): the key rotation statement is from "
       "key " +
           other_fingerprint + ", not from key 720db3677b439f80 (the development key)"},
      {"statement_for_another_key", &development_updater, &rotation_updater,
       test::key_rotation_statement(d, other->public_key(), *other), &r,
       "the embedded Korvex-Updater.exe is built with key f095573ab71c0893, the installed one "
       "with key 720db3677b439f80 (the development key): the key rotation statement is for key " +
           other_fingerprint + ", not for key f095573ab71c0893"},
      {"not_a_statement", &development_updater, &rotation_updater, "{\"schema\": 1}", &r,
       "the embedded Korvex-Updater.exe is built with key f095573ab71c0893, the installed one "
       "with key 720db3677b439f80 (the development key): the key rotation statement cannot be "
       "read: missing field `from` at line 1 column 13"},
      // Anyone can sign a statement for the development key: its own proves nothing.
      {"development_key_into_a_production_kit", &rotation_updater, &development_updater,
       test::key_rotation_statement(r, d, *development), &r,
       "the embedded Korvex-Updater.exe is built with the development key, whose private half "
       "is published; only a kit built with that key puts it in place, and this one is built "
       "with key f095573ab71c0893"},
      {"development_key_into_a_development_kit", &rotation_updater, &development_updater,
       test::key_rotation_statement(r, d, *development), &d, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string_view> statement =
        c.statement ? std::optional<std::string_view>(*c.statement) : std::nullopt;
    EXPECT_EQ(
        refusal_of(app::check_carried_updater_key(*c.installed, *c.carried, statement, *c.kit)),
        c.refusal);
  }
}

TEST(CarriedKeys, ADllBuiltWithTheDevelopmentKeyOnlyGoesIntoADevelopmentKit) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  const auto development = test::development_signing_key();
  const auto rotation = test::rotation_signing_key();
  ASSERT_TRUE(development && rotation);
  const PublisherKey d = development->public_key();
  const PublisherKey r = rotation->public_key();
  const std::wstring development_dll = test::built_program(L"korvex-app.dll");
  const std::wstring rotation_dll = test::built_program(L"korvex-test-app-dll-rotation.dll");
  EXPECT_EQ(refusal_of(app::check_carried_dll_key(development_dll, r)),
            "the embedded korvex-app.dll is built with the development key, whose private half "
            "is published; only a kit built with that key puts it in place, and this one is "
            "built with key f095573ab71c0893");
  EXPECT_EQ(refusal_of(app::check_carried_dll_key(development_dll, d)), "");
  EXPECT_EQ(refusal_of(app::check_carried_dll_key(rotation_dll, r)), "");
  EXPECT_EQ(refusal_of(app::check_carried_dll_key(rotation_dll, d)), "");
}

}  // namespace
}  // namespace korvex
