// korvex_refresh_updater through korvex-app.dll: the C boundary of the refresh. This test
// program carries no updater, so nothing is replaced; the result still names the updater
// that stands beside it, the build's.
#include <gtest/gtest.h>
#include <string>

#include "capi/korvex_app.h"
#include "support/release_signing.hpp"
#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

TEST(KorvexAppRefresh, SaysWhatHappenedAndWhichUpdaterStands) {
  const test::TempFolder jobs;
  const std::string job_folder = test::utf8(jobs.path());
  // The DLL reads the size before it trusts the rest of the struct, so the caller must set it.
  // Zeroing the other members first means that a text found after the call was written by the
  // call.
  korvex_updater_refresh refresh{};
  refresh.size = sizeof refresh;
  char* error = nullptr;
  ASSERT_EQ(korvex_refresh_updater(job_folder.c_str(), &refresh, &error), KORVEX_OK)
      << (error != nullptr ? error : "");
  EXPECT_EQ(refresh.updater_outcome, KORVEX_REFRESH_NOTHING_EMBEDDED);
  EXPECT_EQ(refresh.dll_outcome, KORVEX_REFRESH_NOTHING_EMBEDDED);
  EXPECT_STREQ(refresh.updater_text, "nothing embedded");
  EXPECT_STREQ(refresh.dll_text, "nothing embedded");
  EXPECT_STREQ(refresh.updater_version, "1.0.0");
  // The exact fingerprint belongs to the development key. A build with another key has another
  // fingerprint, so there only its presence can be checked.
  if (test::built_with_development_key()) {
    EXPECT_STREQ(refresh.updater_key_fingerprint, "720db3677b439f80");
  } else {
    EXPECT_NE(refresh.updater_key_fingerprint, nullptr);
  }
  // Freeing also sets the text pointers to null, so the struct on the stack holds no dangling
  // text.
  korvex_updater_refresh_free(&refresh);
  EXPECT_EQ(refresh.updater_text, nullptr);
}

TEST(KorvexAppRefresh, RefusesNullArgumentsAndAStructTooSmall) {
  korvex_updater_refresh small{};
  // One byte short is the largest size that must still be refused, which pins the limit exactly.
  small.size = sizeof small - 1;
  korvex_updater_refresh whole{};
  whole.size = sizeof whole;
  struct Case {
    const char* name;
    const char* job_folder;
    korvex_updater_refresh* refresh;
  };
  // Each case spoils one argument and keeps the others usable, so the shared error line can have
  // only one cause.
  const Case cases[] = {{"no_job_folder", nullptr, &whole},
                        {"no_result", "C:\\jobs", nullptr},
                        {"too_small", "C:\\jobs", &small}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char* error = nullptr;
    EXPECT_EQ(korvex_refresh_updater(c.job_folder, c.refresh, &error), KORVEX_FAILED);
    // A null here must stop the test, because building a std::string from it is undefined.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error),
              "korvex_refresh_updater: the job folder or the result is NULL, or the result's "
              "size is too small.");
    korvex_free(error);
  }
}

}  // namespace
}  // namespace korvex
