// The application project of tests/consumer, built outside the tree on the installed
// package and installed with the package's updater beside it, updated once under Wine:
// the C++ application on Korvex::kit needs no DLL beside it, the C one korvex-app.dll.
#include <gtest/gtest.h>

#include "app/example_update.hpp"
#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

TEST(KitConsumer, EachApplicationBesideTheInstalledUpdaterUpdatesOnce) {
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
    test::expect_example_updates(c.example);
  }
}

}  // namespace
}  // namespace korvex
