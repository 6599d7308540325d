// The application project of tests/consumer, built outside the tree on the installed
// package and installed with the package's updater beside it, updated once under Wine:
// the C++ application on Korvex::kit needs no DLL beside it, the C one korvex-app.dll; the
// release and its feeds are on the network tests' nginx. The application on Korvex::dialog
// shows nothing in a self-test, and only it carries the dialog.
#include <windows.h>

#include <chrono>
#include <gtest/gtest.h>
#include <string>

#include "platform/module_resource.hpp"
#include "support/example_update.hpp"
#include "support/release_signing.hpp"
#include "support/test_app.hpp"
#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

TEST(KitConsumer, EachApplicationBesideTheInstalledUpdaterUpdatesOnce) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  const std::wstring installation = test::host_path(KORVEX_CONSUMER_INSTALLATION);
  const std::wstring updater = installation + L"\\Korvex-Updater.exe";
  struct Case {
    const char* name;
    test::ExampleApplication example;
  };
  const Case cases[] = {
      {"cpp_on_korvex_kit", {installation + L"\\consumer-cpp.exe", {}, updater}},
      {"c_on_korvex_kit_dll",
       {installation + L"\\consumer-c.exe", {installation + L"\\korvex-app.dll"}, updater}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::expect_example_updates(c.example, c.name);
  }
}

// The program's name without ".exe", as its assembly identity names it.
std::wstring name_of(const wchar_t* program) {
  std::wstring name = program;
  return name.substr(0, name.size() - 4);
}

// korvex_add_version_resource gave both applications what check --version reads, and the
// manifest of the updater's own files.
TEST(KitConsumer, EachApplicationCarriesTheVersionResourceAndManifestOfThePackage) {
  const std::wstring installation = test::host_path(KORVEX_CONSUMER_INSTALLATION);
  const std::wstring release_tool = test::host_path(KORVEX_SDK_PREFIX "/bin/korvex-release.exe");
  const auto manifest_template =
      test::read_file(test::host_path(KORVEX_SOURCE_DIR "/cmake/windows.manifest.in"));
  ASSERT_TRUE(manifest_template.has_value());
  for (const wchar_t* name : {L"consumer-cpp.exe", L"consumer-c.exe"}) {
    SCOPED_TRACE(test::utf8(name));
    const std::wstring program = installation + L"\\" + name;
    test::TempFolder temporary;
    test::ProcessOptions options;
    options.capture_output = true;
    test::use_temporary_folder(options, temporary.path());
    const auto checked = test::run_program(release_tool,
                                           {L"check", L"--exe", program, L"--version", L"1.0.0",
                                            L"--with", installation + L"\\korvex-app.dll"},
                                           options);
    const std::string output = test::without_carriage_returns(checked.standard_output);
    EXPECT_EQ(checked.exit_code, 0u) << checked.standard_error;
    EXPECT_NE(output.find("ok: " + test::utf8(program) + " passed its self-test\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("\nversion resource: file version 1.0.0.0, product version 1.0.0.0, "
                          "agreeing with --version 1.0.0\n"),
              std::string::npos)
        << output;

    const auto carried = platform::read_resource(program, RT_MANIFEST, MAKEINTRESOURCEW(1));
    ASSERT_TRUE(carried.has_value()) << carried.error().text();
    // The template with the application's own name and the version it was given.
    std::string manifest = *manifest_template;
    const std::string assembly = test::utf8(name_of(name));
    manifest.replace(manifest.find("@assembly_name@"), 15, assembly);
    manifest.replace(manifest.find("@assembly_version@"), 18, "1.0.0.0");
    EXPECT_EQ(*carried, manifest);
  }
}

// Started as the updater starts a self-test, the application on Korvex::dialog asks for the
// dialog, which shows no window and reads nothing: no one is there to see it.
TEST(KitConsumer, TheDialogApplicationShowsNothingInASelfTest) {
  const std::wstring installation = test::host_path(KORVEX_CONSUMER_INSTALLATION);
  test::TempFolder temporary;
  test::TempFolder jobs;
  test::ProcessOptions options;
  options.capture_output = true;
  options.timeout = std::chrono::seconds(60);
  test::use_temporary_folder(options, temporary.path());
  options.environment[L"KORVEX_CONSUMER_JOB_FOLDER"] = jobs.path();
  // Nothing listens there: a dialog that went on to check would fail.
  options.environment[L"KORVEX_CONSUMER_FEED_URL"] = L"https://127.0.0.1:1/stable.json";
  const std::wstring report = temporary / L"report.json";
  const auto ran =
      test::run_program(installation + L"\\consumer-dialog.exe", {L"--self-test", report}, options);
  EXPECT_EQ(ran.exit_code, 0u) << ran.standard_output;
  EXPECT_EQ(test::without_carriage_returns(ran.standard_output), "no_desktop\n");
  EXPECT_EQ(test::member(test::read_json_file(report), "ok"), JsonValue{true});
  EXPECT_TRUE(test::list_folder(jobs.path()).empty());
}

// An application on Korvex::kit alone links nothing of the dialog: the dialog's texts are in
// the one that links Korvex::dialog, and not in the one that does not, outside the copy of
// korvex-app.dll that it carries.
TEST(KitConsumer, OnlyTheApplicationOnKorvexDialogCarriesTheDialog) {
  const std::wstring installation = test::host_path(KORVEX_CONSUMER_INSTALLATION);
  const std::wstring skip_text = L"Skip this version";
  const std::string skip(reinterpret_cast<const char*>(skip_text.data()),
                         skip_text.size() * sizeof(wchar_t));
  const auto dll = test::read_file(installation + L"\\korvex-app.dll");
  ASSERT_TRUE(dll.has_value());
  const struct {
    const wchar_t* name;
    bool carries_the_dll;
    bool carries_the_dialog;
  } cases[] = {{L"consumer-dialog.exe", false, true}, {L"consumer-cpp.exe", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(test::utf8(c.name));
    auto bytes = test::read_file(installation + L"\\" + c.name);
    ASSERT_TRUE(bytes.has_value());
    const std::size_t carried = bytes->find(*dll);
    ASSERT_EQ(carried != std::string::npos, c.carries_the_dll);
    if (carried != std::string::npos) bytes->erase(carried, dll->size());
    EXPECT_EQ(bytes->find(skip) != std::string::npos, c.carries_the_dialog);
  }
}

}  // namespace
}  // namespace korvex
