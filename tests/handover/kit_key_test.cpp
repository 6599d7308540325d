// The kit's publisher key beside the installed updater's: their fingerprints, read from the
// files, and the refusal to hand over to an updater built with another key.
#include "handover/kit_key.hpp"

#include <gtest/gtest.h>

#include "capi/korvex_app.h"
#include "handover/internal/key_match.hpp"
#include "records/json_decoder.hpp"
#include "support/kit_installation.hpp"
#include "support/release_signing.hpp"

namespace korvex {
namespace {

using test::utf8;

constexpr const char* kDevelopmentKeyDescribed = "720db3677b439f80 (the development key)";

// Replaces every `from` in `bytes` with `to`, of the same length; returns how many.
int replace_all(std::string& bytes, const std::string& from, const std::string& to) {
  EXPECT_EQ(from.size(), to.size());
  int count = 0;
  for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) {
    bytes.replace(at, from.size(), to);
    ++count;
  }
  return count;
}

std::string utf16_bytes(std::wstring_view text) {
  return {reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)};
}

// The built updater as a build with the public key `jwk` makes it: the coordinates of the
// built-in key replaced in the compiled-in copy and in the key resource alike.
std::string updater_built_with(const std::string& jwk) {
  auto bytes = test::read_file(test::built_program(L"Korvex-Updater.exe"));
  const auto built_in = decode_record<PublicJwk>(PUBLISHER_JWK);
  const auto other = decode_record<PublicJwk>(jwk);
  EXPECT_TRUE(bytes && built_in && other);
  if (!bytes || !built_in || !other) return {};
  EXPECT_EQ(replace_all(*bytes, built_in->x, other->x), 2)
      << "the compiled-in key and the resource";
  EXPECT_EQ(replace_all(*bytes, built_in->y, other->y), 2);
  return std::move(*bytes);
}

// The built updater with its key resource renamed, as an updater built before the key was
// carried in one.
std::string updater_without_key_resource() {
  auto bytes = test::read_file(test::built_program(L"Korvex-Updater.exe"));
  EXPECT_TRUE(bytes.has_value());
  if (!bytes) return {};
  EXPECT_GE(replace_all(*bytes, utf16_bytes(L"KORVEX_PUBLISHER_JWK"),
                        utf16_bytes(L"KORVEX_PUBLISHER_OLD")),
            1);
  return std::move(*bytes);
}

std::string other_public_jwk() {
  const auto other = test::generate_signing_key();
  EXPECT_TRUE(other.has_value());
  return other ? other->public_jwk() : std::string();
}

KeyFingerprint fingerprint_of(const std::string& jwk) {
  const auto key = load_publisher_key_from(jwk);
  EXPECT_TRUE(key.has_value());
  return key ? key_fingerprint(*key) : KeyFingerprint{};
}

TEST(KitKey, AnUpdaterBuiltWithAnotherKeyIsRefusedNamingBothAndNothingIsWritten) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  test::KitInstallation installation;
  const std::string other = other_public_jwk();
  test::write_file(installation.updater, updater_built_with(other));
  const auto before = installation.contents();

  const auto handed = installation.hand_over(installation.request());
  ASSERT_FALSE(handed.has_value());
  EXPECT_EQ(handed.error().line(), std::string("The kit was built with key ") +
                                       kDevelopmentKeyDescribed + ", Korvex-Updater.exe with key " +
                                       fingerprint_of(other).short_text() +
                                       "; build both with the same KORVEX_PUBLISHER_JWK.");
  EXPECT_EQ(installation.contents(), before);
}

TEST(KitKey, TheInstalledUpdatersKeyIsCompared) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  test::TempFolder folder;
  const std::string other = other_public_jwk();
  const std::string other_short = fingerprint_of(other).short_text();
  struct Row {
    const char* name;
    std::string bytes;
    std::optional<std::string> refusal;
  };
  const Row rows[] = {
      {"the same key", *test::read_file(test::built_program(L"Korvex-Updater.exe")), std::nullopt},
      {"another key", updater_built_with(other),
       std::string("The kit was built with key ") + kDevelopmentKeyDescribed +
           ", Korvex-Updater.exe with key " + other_short +
           "; build both with the same KORVEX_PUBLISHER_JWK."},
      // It cannot be asked; an update that it then refuses says so in its own words.
      {"no key resource", updater_without_key_resource(), std::nullopt},
      {"not a program", "MZ but no more", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::wstring updater = folder / L"Korvex-Updater.exe";
    test::write_file(updater, row.bytes);
    const auto checked = app::check_updater_key(updater);
    if (!row.refusal) {
      EXPECT_TRUE(checked.has_value()) << checked.error().line();
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_FALSE(checked.error().code.has_value()) << "the kit's own words";
      EXPECT_EQ(checked.error().line(), *row.refusal);
    }
  }
}

TEST(KitKey, TheKitAndTheDllReportTheirKeyAndTheUpdatersFromItsFile) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  test::TempFolder folder;
  const std::string other = other_public_jwk();
  const std::wstring other_updater = folder / L"Korvex-Updater.exe";
  test::write_file(other_updater, updater_built_with(other));
  const KeyFingerprint expected_other = fingerprint_of(other);

  const auto own = app::kit_key();
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->described(), kDevelopmentKeyDescribed);
  const auto installed = app::updater_key(utf8(test::built_program(L"Korvex-Updater.exe")));
  ASSERT_TRUE(installed.has_value());
  EXPECT_EQ(*installed, std::optional<KeyFingerprint>(*own));
  const auto built_otherwise = app::updater_key(utf8(other_updater));
  ASSERT_TRUE(built_otherwise.has_value());
  EXPECT_EQ(*built_otherwise, std::optional<KeyFingerprint>(expected_other));
  const auto none = app::updater_key(utf8(test::built_program(L"korvex-release.exe")));
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, std::nullopt);
  // Asked for, a key that cannot be read is an error.
  const std::wstring not_a_program = folder / L"not-a-program.exe";
  test::write_file(not_a_program, "MZ but no more");
  const auto unreadable = app::updater_key(utf8(not_a_program));
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_TRUE(unreadable.error().line().starts_with(
      "Cannot read the publisher key of " + utf8(not_a_program) + ": cannot read its resources: "))
      << unreadable.error().line();

  // The same through korvex-app.dll.
  char* error = nullptr;
  korvex_key kit{};
  kit.size = sizeof kit;
  ASSERT_EQ(korvex_kit_key(&kit, &error), KORVEX_OK);
  EXPECT_EQ(kit.present, 1);
  EXPECT_EQ(std::string(kit.fingerprint), own->sha256);
  EXPECT_EQ(std::string(kit.short_fingerprint), own->short_text());
  EXPECT_EQ(kit.development_key, 1);
  korvex_key_free(&kit);
  EXPECT_EQ(kit.fingerprint, nullptr);

  korvex_key updater{};
  updater.size = sizeof updater;
  ASSERT_EQ(korvex_updater_key(utf8(other_updater).c_str(), &updater, &error), KORVEX_OK);
  EXPECT_EQ(updater.present, 1);
  EXPECT_EQ(std::string(updater.fingerprint), expected_other.sha256);
  EXPECT_EQ(updater.development_key, 0);
  korvex_key_free(&updater);
  ASSERT_EQ(korvex_updater_key(utf8(test::built_program(L"korvex-release.exe")).c_str(), &updater,
                               &error),
            KORVEX_OK);
  EXPECT_EQ(updater.present, 0);
  EXPECT_EQ(updater.fingerprint, nullptr);

  EXPECT_EQ(korvex_updater_key(nullptr, &updater, &error), KORVEX_FAILED);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(std::string(error),
            "korvex_updater_key: the updater's path or the result is NULL, or the result's size "
            "is too small.");
  korvex_free(error);
}

}  // namespace
}  // namespace korvex
