// What korvex-release says about the Korvex-Updater.exe that a release executable carries:
// manifest and check name its version and key, and sign warns when that key is not the
// signing key, since an installation that puts the updater in place then accepts only
// releases signed with it.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/test_app.hpp"
#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

constexpr const char* kCarriedLine =
    "embedded updater: Korvex-Updater.exe 1.1.0.0, key f095573ab71c0893";

TEST(ReleaseToolEmbeddedUpdater, ManifestAndCheckNameTheCarriedUpdaterAndSignWarnsOfItsKey) {
  const test::TempFolder folder;
  const test::TempFolder temporary;
  test::ProcessOptions options;
  test::use_temporary_folder(options, temporary.path());
  const std::wstring manifest = folder / L"manifest.json";
  const std::wstring envelope = folder / L"envelope.json";
  const std::wstring development_key =
      test::host_path(KORVEX_FIXTURES_DIR "/development-publisher.private.jwk");
  const std::wstring rotation_key =
      test::host_path(KORVEX_FIXTURES_DIR "/rotation-test-publisher.private.jwk");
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
    const auto made = test::run_release_tool(
        {L"manifest", L"--exe", exe, L"--version", L"2.0.0", L"--channel", L"stable", L"--url",
         L"https://updates.korvex.example/Korvex.exe", L"--out", manifest},
        options);
    EXPECT_EQ(made.exit_code, 0u) << made.standard_error;
    EXPECT_EQ(made.standard_output.find(kCarriedLine) != std::string::npos, c.carries)
        << made.standard_output;

    const auto checked = test::run_release_tool({L"check", L"--exe", exe}, options);
    EXPECT_EQ(checked.exit_code, 0u) << checked.standard_error;
    EXPECT_EQ(checked.standard_output.find(kCarriedLine) != std::string::npos, c.carries)
        << checked.standard_output;

    // Signed with the old key: the publisher is told which key the installation then needs.
    const auto signed_old =
        test::run_release_tool({L"sign", L"--private", development_key, L"--manifest", manifest,
                                L"--out", envelope, L"--exe", exe},
                               options);
    EXPECT_EQ(signed_old.exit_code, 0u) << signed_old.standard_error;
    EXPECT_EQ(signed_old.standard_output.find(
                  "built with key f095573ab71c0893, not with the signing key 720db3677b439f80: "
                  "an installation that puts it in place accepts from then on only releases "
                  "signed with key f095573ab71c0893") != std::string::npos,
              c.carries)
        << signed_old.standard_output;
    // Signed with the carried updater's own key: nothing to warn of.
    const auto signed_new =
        test::run_release_tool({L"sign", L"--private", rotation_key, L"--manifest", manifest,
                                L"--out", envelope, L"--exe", exe},
                               options);
    EXPECT_EQ(signed_new.exit_code, 0u) << signed_new.standard_error;
    EXPECT_EQ(signed_new.standard_output.find("built with key"), std::string::npos)
        << signed_new.standard_output;
  }
}

}  // namespace
}  // namespace korvex
