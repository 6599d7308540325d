// What korvex-release says about the Korvex-Updater.exe that a release executable carries,
// and which releases it refuses for it: manifest and check name its version, its key and
// the key rotation statement beside it; sign, verify and publish, which know the key of
// the installations that take the release, refuse one that hands them to another key
// without that key's statement, or to the development key.
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "records/key_rotation.hpp"
#include "support/executable_copies.hpp"
#include "support/release_signing.hpp"
#include "support/test_app.hpp"
#include "support/windows_test_support.hpp"
#include "verify/key_fingerprint.hpp"
#include "verify/key_rotation_proof.hpp"
#include "verify/publisher_key.hpp"

namespace korvex {
namespace {

using test::utf8;

// Runs the release tool on executables whose embedded updater and rotation statement are varied,
// and compares reports and refusals with fixed texts. The copies are made by replacing two data
// resources, and each copy then goes through manifest, sign, verify and publish in that order,
// since the later commands read the manifest or envelope that came before. The last test writes a
// statement with the rotation command and checks it with the functions that decode and prove
// statements. ToolFolder supplies the paths and the temporary folder that a test's runs share. The
// fingerprints of the development key and the rotation test key are written into the expected
// texts, so exchanging either fixture key means changing them.
constexpr const char* kCarriedLine =
    "embedded updater: Korvex-Updater.exe 1.1.0.0, key f095573ab71c0893";
// Expected directly below kCarriedLine, which is why the first test searches for the two joined by
// a newline.
constexpr const char* kRotationLine =
    "key rotation: from 720db3677b439f80 (the development key) to f095573ab71c0893, signed with "
    "the new key";
constexpr const wchar_t* kUrl = L"https://updates.korvex.example/Korvex.exe";
constexpr const wchar_t* kBaseUrl = L"https://updates.korvex.example/releases/";

std::wstring fixture(const char* name) {
  return test::host_path(std::string(KORVEX_FIXTURES_DIR "/") + name);
}

// The public half lies outside the fixtures, in the keys folder two levels up, while the private
// half that signs in these tests is a fixture.
std::wstring development_public_key() {
  return test::host_path(KORVEX_FIXTURES_DIR "/../../keys/development-publisher.jwk");
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The order of the members matters: they are built as declared, and manifest and envelope are
// computed from folder, so folder has to stay above them. Both are paths only; no file exists
// there until a command or a test writes one.
struct ToolFolder {
  // The body runs after the members are built, so the temporary folder already has its path when
  // the options take it.
  ToolFolder() { test::use_temporary_folder(options, temporary.path()); }

  // Const, so that a test can hold its ToolFolder as a constant; what changes is on disk, not in
  // the object.
  [[nodiscard]] test::ProcessResult run(const std::vector<std::wstring>& arguments) const {
    return test::run_release_tool(arguments, options);
  }

  test::TempFolder folder;
  test::TempFolder temporary;
  test::ProcessOptions options;
  std::wstring manifest = folder / L"manifest.json";
  std::wstring envelope = folder / L"envelope.json";
};

TEST(ReleaseToolEmbeddedUpdater, ManifestAndCheckNameTheCarriedUpdaterAndItsRotation) {
  const ToolFolder tool;
  // The flag carries is the expected result of the searches below, so the plain row proves that
  // the lines are absent where nothing is embedded.
  struct Case {
    const char* name;
    const wchar_t* exe;
    bool carries;
  };
  const Case cases[] = {{"carrying", L"korvex-test-app-2-carrying.exe", true},
                        {"plain", L"korvex-test-app-2.exe", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring exe = test::built_program(c.exe);
    const auto made = tool.run({L"manifest", L"--exe", exe, L"--version", L"2.0.0", L"--channel",
                                L"stable", L"--url", kUrl, L"--out", tool.manifest});
    EXPECT_EQ(made.exit_code, 0u) << made.standard_error;
    const auto checked = tool.run({L"check", L"--exe", exe});
    EXPECT_EQ(checked.exit_code, 0u) << checked.standard_error;
    // One loop over both outputs holds manifest and check to the same wording.
    for (const std::string& output : {made.standard_output, checked.standard_output}) {
      EXPECT_EQ(contains(output, kCarriedLine), c.carries) << output;
      EXPECT_EQ(contains(output, std::string(kCarriedLine) + "\n" + kRotationLine), c.carries)
          << output;
    }
  }
}

// Release 2.0.0 carrying updater 1.1.0 (the rotation's test key), changed in what it
// carries beside the updater, signed with the development key or the test key.
TEST(ReleaseToolEmbeddedUpdater, SignVerifyAndPublishRefuseAHandOverThatTheNewKeyDidNotProve) {
  // The test signs with the development key and expects its fingerprint in the refusals, which a
  // build with another publisher key would not match.
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  const auto development = test::development_signing_key();
  const auto rotation = test::rotation_signing_key();
  // Generated afresh in each run, so its fingerprint cannot be written out like the other two and
  // is computed below.
  const auto other = test::generate_signing_key();
  ASSERT_TRUE(development && rotation && other);
  const PublisherKey d = development->public_key();
  const PublisherKey r = rotation->public_key();
  const std::string other_fingerprint = key_fingerprint(other->public_key()).short_text();
  const ToolFolder tool;
  const std::wstring carrying = test::built_program(L"korvex-test-app-2-carrying.exe");
  const std::wstring development_updater = tool.folder / L"updater-1.2.0.exe";
  test::copy_with_version_resource(test::built_program(L"Korvex-Updater.exe"), development_updater,
                                   {{{1, 2, 0, 0}, {1, 2, 0, 0}}});

  const std::wstring development_private = fixture("development-publisher.private.jwk");
  const std::wstring rotation_private = fixture("rotation-test-publisher.private.jwk");
  const std::wstring rotation_public = fixture("rotation-test-publisher.jwk");
  // One way to fill the two resources, the key that signs, and the outcome. The signing key also
  // stands for the key of the installations that take the release, because its public half is what
  // verify and publish are given.
  struct Case {
    const char* name;
    std::optional<std::string> updater;    // the carried updater's bytes; none: 1.1.0
    std::optional<std::string> statement;  // none: removed
    bool development_signs;
    std::string refusal;  // after "{exe} carries "; empty: signed
    // True where the statement is wrong in itself. The manifest and check commands are given no
    // installation key, so they cannot see a hand-over that is wrong only for particular
    // installations.
    bool manifest_refuses = false;
  };
  const std::string statement =
      test::read_file(fixture("rotation-development-to-rotation-test.json")).value_or("");
  // Shared by the two rows where the carried key differs from the signing key and the statement
  // does not cover the change; each adds its own reason.
  const std::string by_new_key =
      "Korvex-Updater.exe 1.1.0.0 built with key f095573ab71c0893, not with key 720db3677b439f80 "
      "(the development key)";
  // The arguments of key_rotation_statement are the old key, the new key and the signer. From d to
  // r signed by d fails everywhere, because the new key has to sign. From the generated key to r
  // signed by r is sound in itself, so manifest accepts it, but sign knows that the installations
  // hold d and refuses. When the rotation key signs a release whose updater has that same key,
  // nothing is handed over and no statement is needed.
  const Case cases[] = {
      {"with_its_statement", std::nullopt, statement, true, ""},
      {"signed_with_the_carried_key", std::nullopt, statement, false, ""},
      {"signed_with_the_carried_key_without_a_statement", std::nullopt, std::nullopt, false, ""},
      {"without_a_statement", std::nullopt, std::nullopt, true,
       by_new_key + ", and no key rotation statement (korvex-release rotation writes it; "
                    "korvex_embed_updater's ROTATION embeds it)"},
      {"statement_made_with_another_key", std::nullopt,
       test::key_rotation_statement(d, r, *development), true,
       "Korvex-Updater.exe 1.1.0.0: the key rotation statement is not signed with key "
       "f095573ab71c0893",
       true},
      {"statement_from_another_key", std::nullopt,
       test::key_rotation_statement(other->public_key(), r, *rotation), true,
       by_new_key + ": the key rotation statement is from key " + other_fingerprint +
           ", not from key 720db3677b439f80 (the development key)"},
      // The development key's statement is anyone's to make.
      {"development_updater", test::read_file(development_updater).value_or(""),
       test::key_rotation_statement(r, d, *development), false,
       "Korvex-Updater.exe 1.2.0.0 built with the development key: a release for installations "
       "with key f095573ab71c0893 may not carry it, since the development key's private half is "
       "published"},
  };
  // Raised in the line that names the executable. The first case therefore uses step-0.exe and
  // Korvex-0.exe but site-1 further down; the names still differ from case to case.
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring step = tool.folder / (L"step-" + std::to_wstring(index) + L".exe");
    const std::wstring exe = tool.folder / (L"Korvex-" + std::to_wstring(index++) + L".exe");
    // One call replaces one resource, so two copies are needed: step gets the updater, and exe is
    // made from step with the statement.
    test::copy_with_data_resource(
        carrying, step, L"KORVEX_UPDATER",
        c.updater
            ? *c.updater
            : test::read_file(test::built_program(L"korvex-test-updater-1.1.0.exe")).value_or(""));
    // An empty optional removes the statement resource, which differs from storing an empty one.
    // The view points into the case's own string, which outlives the call.
    test::copy_with_data_resource(
        step, exe, L"KORVEX_UPDATER_ROTATION",
        c.statement ? std::optional<std::string_view>(*c.statement) : std::nullopt);
    // One text serves the commands that refuse, each putting its own name in front, for example
    // "korvex-release sign: " and then this line. Empty means that the release must go through.
    const std::string line = c.refusal.empty() ? "" : utf8(exe) + " carries " + c.refusal;

    const auto made = tool.run({L"manifest", L"--exe", exe, L"--version", L"2.0.0", L"--channel",
                                L"stable", L"--url", kUrl, L"--out", tool.manifest});
    // Here manifest's error output is compared whole, while check's is only searched for the line,
    // so check may print more around it.
    if (c.manifest_refuses) {
      EXPECT_EQ(made.exit_code, 1u);
      EXPECT_EQ(made.standard_error, "korvex-release manifest: " + line + "\n");
      const auto checked = tool.run({L"check", L"--exe", exe});
      EXPECT_EQ(checked.exit_code, 1u);
      EXPECT_TRUE(contains(checked.standard_error, "korvex-release check: " + line + "\n"))
          << checked.standard_error;
    } else {
      EXPECT_EQ(made.exit_code, 0u) << made.standard_error;
    }
    // The manifest as a publisher may also write it by hand.
    test::write_file(tool.manifest,
                     test::release_manifest_text(test::read_file(exe).value_or("")).text());
    // The private and public paths must be halves of one pair. With mixed halves, verify would
    // fail over the signature and not over the carried updater.
    const std::wstring private_key = c.development_signs ? development_private : rotation_private;
    const std::wstring public_key =
        c.development_signs ? development_public_key() : rotation_public;
    // Giving --exe is what makes sign look at the carried updater; the second sign below leaves it
    // out and succeeds on the same manifest.
    const auto signed_release =
        tool.run({L"sign", L"--private", private_key, L"--manifest", tool.manifest, L"--out",
                  tool.envelope, L"--exe", exe, L"--no-self-test"});
    if (line.empty()) {
      EXPECT_EQ(signed_release.exit_code, 0u) << signed_release.standard_error;
      EXPECT_TRUE(contains(signed_release.standard_output, "embedded updater: "))
          << signed_release.standard_output;
      // An optional is compared with a string here, and an empty optional equals no string. The
      // first two rows expect the rotation line, and the row without a statement expects none.
      EXPECT_EQ(contains(signed_release.standard_output, kRotationLine), c.statement == statement)
          << signed_release.standard_output;
    } else {
      EXPECT_EQ(signed_release.exit_code, 1u);
      EXPECT_EQ(signed_release.standard_error, "korvex-release sign: " + line + "\n");
      // The envelope path is shared by the cases, so this holds only because the file is deleted
      // at the end of each pass through the loop. A leftover envelope would look like one written
      // by the refused command.
      EXPECT_FALSE(test::file_exists(tool.envelope));
      // Signed without looking at the executable, the envelope exists; verify and publish,
      // which look, refuse it the same.
      ASSERT_EQ(tool.run({L"sign", L"--private", private_key, L"--manifest", tool.manifest,
                          L"--out", tool.envelope, L"--no-self-test"})
                    .exit_code,
                0u);
    }
    const auto verified =
        tool.run({L"verify", L"--public", public_key, L"--envelope", tool.envelope, L"--exe", exe});
    // A folder name of the case's own, so that a site published for an earlier case cannot be
    // mistaken for one made after a refusal.
    const std::wstring site = tool.folder / (L"site-" + std::to_wstring(index));
    const auto published =
        tool.run({L"publish", L"--public", public_key, L"--private", private_key, L"--envelope",
                  tool.envelope, L"--exe", exe, L"--site", site, L"--base-url", kBaseUrl});
    if (line.empty()) {
      EXPECT_EQ(verified.exit_code, 0u) << verified.standard_error;
      EXPECT_EQ(published.exit_code, 0u) << published.standard_error;
      EXPECT_TRUE(contains(verified.standard_output, "embedded updater: "))
          << verified.standard_output;
      EXPECT_TRUE(contains(published.standard_output, "embedded updater: "))
          << published.standard_output;
    } else {
      EXPECT_EQ(verified.exit_code, 1u);
      EXPECT_EQ(verified.standard_error, "korvex-release verify: " + line + "\n");
      EXPECT_EQ(published.exit_code, 1u);
      EXPECT_EQ(published.standard_error, "korvex-release publish: " + line + "\n");
      EXPECT_FALSE(test::file_exists(site));
    }
    (void)DeleteFileW(tool.envelope.c_str());
  }
}

// The statement that the rotation command writes is the one that the kit checks; it is
// refused for one key twice, and for the development key as the new one.
TEST(ReleaseToolEmbeddedUpdater, RotationWritesTheStatementThatTheNewKeyProves) {
  const ToolFolder tool;
  const std::wstring out = tool.folder / L"rotation.json";
  // The old key is given by its public file, the new one by its private file, because the new key
  // signs the statement.
  const auto written = tool.run({L"rotation", L"--from", development_public_key(), L"--to",
                                 fixture("rotation-test-publisher.private.jwk"), L"--out", out});
  // Asserted, since the rest of the test reads the file that this run writes.
  ASSERT_EQ(written.exit_code, 0u) << written.standard_error;
  EXPECT_EQ(written.standard_output,
            "wrote " + utf8(out) +
                ": key rotation from 720db3677b439f80 (the development key) to "
                "f095573ab71c0893, signed with the new key\n");
  const auto text = test::read_file(out);
  ASSERT_TRUE(text.has_value());
  // Both keys are loaded from public files, so the proof below uses nothing that only the signer
  // has.
  const auto old_key =
      load_publisher_key_from(test::read_file(development_public_key()).value_or(""));
  const auto new_key =
      load_publisher_key_from(test::read_file(fixture("rotation-test-publisher.jwk")).value_or(""));
  ASSERT_TRUE(old_key && new_key);
  EXPECT_TRUE(prove_key_rotation(*text, *old_key, *new_key).has_value());
  // The statement that the test releases carry says the same; only the signature, which
  // ECDSA makes afresh each time, differs.
  const auto carried = decode_key_rotation(
      test::read_file(fixture("rotation-development-to-rotation-test.json")).value_or(""));
  // Decoded so that the two statements can be compared by their keys; comparing the texts would
  // fail on the signature.
  const auto made = decode_key_rotation(*text);
  ASSERT_TRUE(carried && made);
  EXPECT_EQ(made->from, carried->from);
  EXPECT_EQ(made->to, carried->to);
  EXPECT_TRUE(
      prove_key_rotation(
          test::read_file(fixture("rotation-development-to-rotation-test.json")).value_or(""),
          *old_key, *new_key)
          .has_value());

  // The fields from and to are paths of key files here, not keys.
  struct Refused {
    const char* name;
    std::wstring from;
    std::wstring to;
    std::string line;
  };
  // The first row gives one key as its public and its private file, so the refusal has to compare
  // keys and not paths. The second row's new key is a usable private key and is refused for being
  // the development key. The third gives a public file where the signer is needed.
  const Refused refused[] = {
      {"one_key", fixture("rotation-test-publisher.jwk"),
       fixture("rotation-test-publisher.private.jwk"),
       "korvex-release rotation: --from and --to hold one key f095573ab71c0893: nothing "
       "rotates\n"},
      {"to_the_development_key", fixture("rotation-test-publisher.jwk"),
       fixture("development-publisher.private.jwk"),
       "korvex-release rotation: the new key is the development key, whose private half is "
       "published: anyone could sign releases for the installations handed to it\n"},
      {"to_a_public_key", development_public_key(), fixture("rotation-test-publisher.jwk"),
       "korvex-release rotation: " + utf8(fixture("rotation-test-publisher.jwk")) +
           " is not a private key: The key has no private member \"d\" (a string).\n"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    // The rows share one path, which works because none of them may create the file.
    const std::wstring path = tool.folder / L"refused.json";
    const auto run = tool.run({L"rotation", L"--from", r.from, L"--to", r.to, L"--out", path});
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_EQ(run.standard_error, r.line);
    EXPECT_FALSE(test::file_exists(path));
  }
}

}  // namespace
}  // namespace korvex
